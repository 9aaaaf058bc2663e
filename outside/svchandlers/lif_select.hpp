// The LIFs a get asks for, from the API core's LIF store.
#pragma once

#include <google/protobuf/repeated_field.h>

#include <string>
#include <vector>

#include "api/qdx_lif.hpp"
#include "types.pb.h"

namespace svc {

using ids_t = google::protobuf::RepeatedPtrField<std::string>;

// Every LIF in id order when `ids` is empty, else the LIF of each Id in
// the order asked. NOT_FOUND at the first Id that names no LIF, ERR before
// the API core has started; `out` keeps the LIFs found before.
types::ApiStatus select_lifs(const ids_t &ids, std::vector<qdx_lif_spec_s> *out);

// A LIF's MAC address as the schemas carry it: the six bytes as one number,
// first byte highest.
uint64_t mac_to_u64(const uint8_t *mac);
// The LIF's name, never beyond its field.
std::string lif_name(const qdx_lif_spec_s &lif);
// The key's 16 bytes.
std::string key_bytes(const qdx_obj_key_s &key);

}    // namespace svc
