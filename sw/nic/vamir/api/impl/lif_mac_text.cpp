/*
 * Formats a MAC value into a ring of buffers kept per thread; the fourth later call on that thread
 * overwrites a returned text, so callers must not keep it.
 */
#include "lif_mac_text.hpp"

#include <cstdio>

namespace api::impl {

const char *
mac_text (uint64_t mac)
{
    constexpr uint32_t NUM_BUFS = 4, BUF_LEN = 20;
    thread_local char bufs[NUM_BUFS][BUF_LEN];
    thread_local uint32_t next = 0;
    char *buf = bufs[next++ % NUM_BUFS];
    snprintf(buf, BUF_LEN, "%02x:%02x:%02x:%02x:%02x:%02x", unsigned(mac >> 40) & 0xFF,
             unsigned(mac >> 32) & 0xFF, unsigned(mac >> 24) & 0xFF, unsigned(mac >> 16) & 0xFF,
             unsigned(mac >> 8) & 0xFF, unsigned(mac) & 0xFF);
    return buf;
}

}    // namespace api::impl
