// The ports' link facts, as the host last gave them, and the link status
// responses made from them.
#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>

#include "callrecord/callrecord.hpp"
#include "engine.hpp"

namespace sdk::platform::ncsi {

namespace {

struct link_s {
    bool link_up;
    uint8_t speed;
    uint8_t xcvr_code;
};

std::mutex g_links_mu;
std::map<uint32_t, link_s> g_links;

}    // namespace

// Link status word: link up in bit 0, the speed code in bits 1 to 4; then
// the other indications and the OEM word, both 0.
reply_s
link_status_reply (uint32_t port)
{
    link_s link = {};
    {
        std::lock_guard<std::mutex> lock(g_links_mu);
        if (auto it = g_links.find(port); it != g_links.end()) {
            link = it->second;
        }
    }
    reply_s r;
    uint32_t status = (link.link_up ? 1u : 0u) | (link.link_up ? (link.speed & 0xFu) << 1 : 0u);
    packet::put32(r.data, status);
    packet::put32(r.data, 0);
    packet::put32(r.data, 0);
    return r;
}

void
populate_link_xcvr_info (uint32_t port, bool link_up, uint8_t speed, bool flag_a, bool flag_b,
                         bool flag_c, uint8_t value, uint8_t xcvr_code, const uint8_t *xcvr_data)
{
    char args[160];
    snprintf(args, sizeof(args),
             "port %" PRIu32 " up %d speed %u flags %d %d %d value %u xcvr %u data0 0x%02x", port,
             link_up, speed, flag_a, flag_b, flag_c, value, xcvr_code,
             xcvr_data ? xcvr_data[0] : 0);
    callrecord::record("populate_link_xcvr_info", args, 0);
    {
        std::lock_guard<std::mutex> lock(g_links_mu);
        g_links[port] = {link_up, speed, xcvr_code};
    }
    for_each_handler([](CmdHndler::impl *h, uint32_t p) { h->answer_link_waiting(p); }, port);
}

}    // namespace sdk::platform::ncsi
