/*
 * Translates the device side's port reply into the link and transceiver facts that the engine
 * takes. on_port_info copies the reply into the request's record, reads fields at the port_info_at
 * offsets, converts codes through two tables and frees the record on both of its paths.
 * port_ifindex maps a port to its interface index, and on_port_info uses the same table to get
 * back from index to port.
 */
#include "port_info.hpp"

#include <cstring>

#include "sdk/platform/ncsi/cmd_hndlr.hpp"
#include "sdk/sdk_ret.hpp"
#include "sidebandd/log.hpp"

namespace sidebandd {

namespace {

constexpr uint32_t k_port_ifindex[] = {0x11010000, 0x11020000};

struct code_map_s {
    uint32_t from;
    uint8_t to;
};
constexpr code_map_s k_speed_codes[] = {{2, 8}, {3, 10}, {4, 11}, {5, 12}, {6, 13}};
constexpr code_map_s k_xcvr_codes[] = {{0x03, 1}, {0x0C, 2}, {0x0D, 2}, {0x11, 3}};

uint8_t
mapped (const code_map_s *map, size_t n, uint32_t from)
{
    for (size_t i = 0; i < n; i++) {
        if (map[i].from == from) {
            return map[i].to;
        }
    }
    // Neither table maps to 0, so 0 clearly means no match.
    return 0;
}

uint32_t
get32 (const port_info_reply_s &r, size_t at)
{
    uint32_t v;
    // Offsets such as 43 are not aligned for a 32-bit load, hence the copy; the bytes are taken in
    // host order, which fits the little-endian reply on a little-endian host.
    memcpy(&v, r.bytes + at, sizeof(v));
    return v;
}

}    // namespace

bool
port_ifindex (uint32_t port, uint32_t *ifindex)
{
    if (port >= std::size(k_port_ifindex)) {
        return false;
    }
    *ifindex = k_port_ifindex[port];
    return true;
}

uint8_t
speed_code (uint32_t speed)
{
    return mapped(k_speed_codes, std::size(k_speed_codes), speed);
}

uint8_t
xcvr_code (uint8_t identifier)
{
    return mapped(k_xcvr_codes, std::size(k_xcvr_codes), identifier);
}

void
on_port_info (sdk::ipc::ipc_msg_ptr reply, const void *cookie)
{
    namespace at = port_info_at;
    auto record = static_cast<port_info_reply_s *>(const_cast<void *>(cookie));
    // A reply shorter than the record would leave the record's end unread:
    // it counts as none.
    if (reply == nullptr || reply->data() == nullptr || reply->length() < PORT_INFO_REPLY_LEN) {
        uint32_t status = sdk::SDK_RET_TIMEOUT;
        memcpy(record->bytes + at::status, &status, sizeof(status));
        SIDEBANDD_LOG_ERR("Failed to get port info, status %u", status);
        delete record;
        return;
    }
    // Bytes past the record's length are ignored, so a longer reply still fits.
    memcpy(record->bytes, reply->data(), PORT_INFO_REPLY_LEN);
    const port_info_reply_s &r = *record;
    uint32_t ifindex = get32(r, at::ifindex);
    uint32_t oper_state = get32(r, at::oper_state);
    SIDEBANDD_LOG_INFO("Response for port %u, status %u, oper_state %d", ifindex,
                       get32(r, at::status), static_cast<int>(oper_state));
    uint32_t port = 0;
    if (ifindex == k_port_ifindex[1]) {
        port = 1;
    } else if (ifindex != k_port_ifindex[0]) {
        SIDEBANDD_LOG_ERR("Invalid ifindex %u", ifindex);
    }
    bool link_up = oper_state == PORT_OPER_UP;
    // A link that is not up reports speed 0, the same as an unknown speed; an up link with speed 5
    // reports 12.
    uint8_t speed = link_up ? speed_code(get32(r, at::speed)) : 0;
    uint8_t xcvr[at::xcvr_len];
    // Covers bytes 80 to 335 of the 348; the first is the identifier, so 0x0C and 0x0D both reach
    // the engine as 2.
    memcpy(xcvr, r.bytes + at::xcvr, sizeof(xcvr));
    sdk::platform::ncsi::populate_link_xcvr_info(port, link_up, speed, r.bytes[at::flag_a],
                                                 r.bytes[at::flag_b], r.bytes[at::flag_c],
                                                 r.bytes[at::value], xcvr_code(xcvr[0]), xcvr);
    // r refers to this record, so it is freed only after the last read through r.
    delete record;
}

}    // namespace sidebandd
