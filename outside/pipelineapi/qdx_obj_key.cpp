/*
 * Builds object keys from 32-bit ids and prints keys as UUID-style text.
 */
#include "api/qdx_obj_key.hpp"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "api/qdx_state.hpp"

const char *
qdx_obj_key_s::str (void) const
{
    static constexpr uint32_t NUM_BUFS = 4;
    static constexpr uint32_t TEXT_LEN = 37;
    static char bufs[NUM_BUFS][TEXT_LEN];
    static std::atomic<uint32_t> next{0};

    // Four static buffers are used in turn, so the fourth call after this one overwrites the text
    // returned here.
    char *buf = bufs[next++ % NUM_BUFS];
    const uint8_t *b = id;
    snprintf(buf, TEXT_LEN,
             "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
             b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
             b[15]);
    return buf;
}

namespace api::impl {

qdx_obj_key_s
obj_key_from_id (uint32_t id)
{
    static constexpr uint8_t KEY_MARK = 0x42;
    qdx_obj_key_s key = {};
    for (uint32_t i = 0; i < sizeof(id); i++) {
        // Least significant byte first: id 0x41020000 is stored as 00 00 02 41. Bytes 4 to 7 stay
        // zero.
        key.id[i] = static_cast<uint8_t>(id >> (8 * i));
    }
    key.id[8] = key.id[9] = KEY_MARK;
    // g_qdx_state must be set before a key is built.
    memcpy(&key.id[10], api::g_qdx_state->sys_mac(), api::qdx_state::SYS_MAC_BYTES);
    return key;
}

}    // namespace api::impl
