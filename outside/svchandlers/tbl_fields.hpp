// A table record's fields to and from the schema's message of them, by the
// fields' names (the schema's message has a field of each name: uint32 up
// to 32 bits, uint64 or bytes beyond).
#pragma once

#include <google/protobuf/message.h>

#include <vector>

#include "tbl_desc.hpp"

namespace svc {

// False when the message lacks a field, or a value does not fit its field
// (beyond its bits, or bytes of another length); the record is then partly
// written.
bool fields_to_record(const google::protobuf::Message &msg,
                      const std::vector<tbl_field_s> &fields, void *record);
void fields_from_record(const void *record, const std::vector<tbl_field_s> &fields,
                        google::protobuf::Message *msg);

}    // namespace svc
