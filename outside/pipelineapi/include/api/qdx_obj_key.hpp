// The object key (a UUID) under which the API keeps its objects, and the
// keys built from an object's 32-bit id.
#pragma once

#include <cstdint>

struct qdx_obj_key_s {
    static constexpr uint32_t KEY_LEN = 16;
    uint8_t id[KEY_LEN];

    // The 16 bytes in memory order as 8-4-4-4-12 lowercase hexadecimal. The
    // text lives in one of four buffers used in turn: it stays valid until
    // four more texts have been made.
    const char *str(void) const;
};
static_assert(sizeof(qdx_obj_key_s) == 16);

namespace api::impl {

// The id little-endian in bytes 0 to 3, four zero bytes, 0x42 0x42 and the
// card's MAC address: every object key built from an id is built here, so
// that the interface store, the pipeline's objects and the IPC requests
// agree on the card-MAC suffix.
qdx_obj_key_s obj_key_from_id(uint32_t id);

}    // namespace api::impl
