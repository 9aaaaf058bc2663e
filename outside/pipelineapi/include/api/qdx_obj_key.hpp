// The object key (a UUID) under which the API keeps its objects.
#pragma once

#include <cstdint>

struct qdx_obj_key_s {
    static constexpr uint32_t KEY_LEN = 16;
    uint8_t id[KEY_LEN];

    // The 16 bytes in memory order as 8-4-4-4-12 lowercase hexadecimal. The
    // text lives in one of four buffers used in turn: it stays valid until
    // four more texts have been made. Defined by the implementation layer,
    // which prints keys in its log lines.
    const char *str(void) const;
};
static_assert(sizeof(qdx_obj_key_s) == 16);
