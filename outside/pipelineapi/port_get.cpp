// An uplink port's information, read back from the link manager.
#include "api/port_info.hpp"

#include <cstdio>

#include "api/if_state.hpp"
#include "api/qdx_state.hpp"
#include "api/uplinks.hpp"
#include "callrecord/callrecord.hpp"
#include "linkmgr/linkmgr.hpp"

namespace api {

namespace {

// Clears the whole record first, so the reserved bytes and the fields not set below read as 0.
void
fill_port_info (uint32_t ifindex, const sdk::linkmgr::port_args_s &args, port_if_info_s *info)
{
    *info = {};
    info->admin_state = args.admin_state;
    info->speed = args.port_speed;
    info->fec_type = args.fec_type;
    info->an_enable = args.auto_neg_enable;
    info->mtu = args.mtu;
    info->pause_type = static_cast<uint8_t>(args.pause);
    info->tx_pause_enable = args.tx_pause_enable;
    info->rx_pause_enable = args.rx_pause_enable;
    info->loopback_mode = args.loopback_mode;
    // The index the caller asked with, which for an Ethernet index differs from the uplink entry's
    // own.
    info->ifindex = ifindex;
    info->oper_status = args.oper_status;
    // The operational speed and FEC are taken from the same arguments as the configured ones, so
    // they hold only while the link is up.
    const bool up = args.oper_status == sdk::linkmgr::PORT_OPER_STATUS_UP;
    info->oper_speed = up ? args.port_speed : sdk::linkmgr::PORT_SPEED_NONE;
    info->oper_fec_type = up ? args.fec_type : sdk::linkmgr::PORT_FEC_TYPE_NONE;
    info->xcvr_state = args.xcvr_state;
    info->xcvr_pid = args.xcvr_pid;
}

// An uplink by its own index or by the Ethernet index of its port (kind 1,
// as the device manager names its uplinks).
if_entry *
uplink_entry (uint32_t ifindex)
{
    constexpr uint32_t KIND_SHIFT = 28, PORT_SHIFT = 16;
    if_entry *entry = g_qdx_state->if_db()->find(&ifindex);
    // Tried only when the index has no entry of its own. For example, 0x11030000 has kind 1 and
    // port 3, which leads to the uplink index 0x41030000.
    if (entry == nullptr && ifindex >> KIND_SHIFT == QDX_IF_TYPE_ETH) {
        uint32_t uplink = fp_port_uplink_ifindex((ifindex >> PORT_SHIFT) & 0xFF);
        entry = g_qdx_state->if_db()->find(&uplink);
    }
    return entry;
}

}    // namespace

sdk::sdk_ret_t
port_get (const uint32_t *ifindex, port_if_info_s *info)
{
    // Room for "0x", eight digits and the terminator. A null index is recorded as 0x0, since this
    // runs before the argument check.
    char args[16];
    snprintf(args, sizeof(args), "0x%x", ifindex ? *ifindex : 0);
    return callrecord::serve("port_get", args, [&] {
        if (ifindex == nullptr || info == nullptr) {
            return sdk::SDK_RET_INVALID_ARG;
        }
        // Before qdx_init has set the state there is no store to search, and the answer is
        // ENTRY_NOT_FOUND.
        if_entry *entry = g_qdx_state ? uplink_entry(*ifindex) : nullptr;
        if (entry == nullptr || entry->port() == nullptr) {
            return sdk::SDK_RET_ENTRY_NOT_FOUND;
        }
        sdk::linkmgr::port_args_s port_args = {};
        sdk::sdk_ret_t ret = sdk::linkmgr::port_get(entry->port(), &port_args);
        // On failure the caller's record is left untouched.
        if (ret == sdk::SDK_RET_OK) {
            fill_port_info(*ifindex, port_args, info);
        }
        return ret;
    });
}

}    // namespace api
