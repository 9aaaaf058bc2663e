// The keys that the pipeline builds from an object's 32-bit id; the key
// itself is the API core's.
#pragma once

#include <cstdint>

#include "api/qdx_obj_key.hpp"

namespace api::impl {

// The id little-endian in bytes 0 to 3, four zero bytes, 0x42 0x42 and the
// card's MAC address, as the API core builds keys from ids.
qdx_obj_key_s obj_key_from_id(uint32_t id);

}    // namespace api::impl
