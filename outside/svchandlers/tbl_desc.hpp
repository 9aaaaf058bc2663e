// What the P4 table API's Get calls need of each table of the table-level
// API, read from the table description: where each field of its key, key
// mask and action data lies in the API's records, and the names the schema
// gives them (the same as the description's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace svc {

struct tbl_field_s {
    std::string name;
    unsigned bits;
    size_t offset;    // in the record
    size_t size;      // bytes: an integer up to 8, else a byte array
};

struct tbl_action_s {
    std::string name;
    std::vector<tbl_field_s> fields;    // empty for an action without data
};

struct tbl_desc_s {
    std::vector<tbl_field_s> key;    // in the API's key record
    std::map<uint8_t, tbl_action_s> actions;
};

// The table of the table-level API of that name; it must be one.
const tbl_desc_s &tbl_desc(const std::string &table);

}    // namespace svc
