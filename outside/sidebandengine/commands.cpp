// The commands the engine serves: each reads its payload, asks the IPC
// service what changes the card, and gives the response's codes and data.
#include <cstring>

#include "engine.hpp"

namespace sdk::platform::ncsi {

namespace {

using packet::get16;
using packet::get32;
using packet::packet_s;

uint32_t
channel_of (const packet_s &cmd)
{
    return cmd.channel & 0x1F;
}

// What the IPC service answered: 0 done, else the request was refused.
reply_s
done_if (int rc)
{
    reply_s r;
    if (rc != 0) {
        r.code = packet::RESP_FAILED;
        r.reason = packet::REASON_INVALID_PARAM;
    }
    return r;
}

reply_s
engine_only (CmdHndler::impl &, const packet_s &)
{
    return {};
}

reply_s
channel_state (CmdHndler::impl &h, const packet_s &cmd)
{
    channel_req_t req = {0, channel_of(cmd), 0};
    switch (cmd.type) {
    case packet::ENABLE_CHANNEL:
    case packet::DISABLE_CHANNEL:
        req.flag = cmd.type == packet::ENABLE_CHANNEL;
        return done_if(h.ipc->EnableChannel(req));
    case packet::RESET_CHANNEL:
        req.flag = 1;
        return done_if(h.ipc->ResetChannel(req));
    default:
        req.flag = cmd.type == packet::ENABLE_CHANNEL_NETWORK_TX;
        return done_if(h.ipc->EnableChannelTx(req));
    }
}

// Payload: reserved (2), user priority and VLAN id (2), reserved (2),
// filter selector (1), enable in bit 0 (1).
reply_s
set_vlan_filter (CmdHndler::impl &h, const packet_s &cmd)
{
    const uint8_t *p = cmd.payload.data();
    vlan_filter_req_t req = {p[6], channel_of(cmd), static_cast<uint16_t>(get16(p + 2) & 0x0FFF),
                             static_cast<uint8_t>(p[7] & 1)};
    return done_if(h.ipc->SetVlanFilter(req));
}

// Enable VLAN: reserved (3), mode (1). Disable VLAN has no payload.
reply_s
vlan_mode (CmdHndler::impl &h, const packet_s &cmd)
{
    bool enable = cmd.type == packet::ENABLE_VLAN;
    vlan_mode_req_t req = {0, channel_of(cmd), enable ? cmd.payload[3] : uint8_t{0},
                           static_cast<uint8_t>(enable)};
    return done_if(h.ipc->SetVlanMode(req));
}

// Payload: address (6), address number (1), type and enable in bit 0 (1).
reply_s
set_mac_address (CmdHndler::impl &h, const packet_s &cmd)
{
    const uint8_t *p = cmd.payload.data();
    mac_filter_req_t req = {};
    req.filter_idx = p[6];
    req.channel = channel_of(cmd);
    memcpy(req.mac_addr, p, 6);
    req.enable = p[7] & 1;
    return done_if(h.ipc->SetMacFilter(req));
}

// Enable: the filter settings (4); disable: none, the settings are 0.
reply_s
bcast_filter (CmdHndler::impl &h, const packet_s &cmd)
{
    bool enable = cmd.type == packet::ENABLE_BROADCAST_FILTER;
    bcast_filter_req_t req = {0, channel_of(cmd), enable ? get32(cmd.payload.data()) : 0};
    return done_if(h.ipc->SetBcastFilter(req));
}

reply_s
mcast_filter (CmdHndler::impl &h, const packet_s &cmd)
{
    bool enable = cmd.type == packet::ENABLE_GLOBAL_MULTICAST_FILTER;
    mcast_filter_req_t req = {0, channel_of(cmd), enable ? get32(cmd.payload.data()) : 0, 0};
    return done_if(h.ipc->SetMcastFilter(req));
}

// Answered once the port's facts come, or after the wait from the last
// ones; a refused request is answered at once.
reply_s
get_link_status (CmdHndler::impl &h, const packet_s &cmd)
{
    if (h.ipc->RequestPortInfo(port_of(cmd)) != 0) {
        return link_status_reply(port_of(cmd));
    }
    reply_s r;
    r.deferred = true;
    return r;
}

// NC-SI version 1.1 (4), reserved (4), the engine's name (12) and
// version (4), then PCI and manufacturer ids (12, none here).
reply_s
get_version_id (CmdHndler::impl &, const packet_s &)
{
    static constexpr uint8_t k_version[4] = {0xF1, 0xF1, 0xFF, 0x00};
    static constexpr char k_name[] = "sidebandeng";
    reply_s r;
    r.data.assign(36, 0);
    memcpy(&r.data[0], k_version, sizeof(k_version));
    memcpy(&r.data[8], k_name, sizeof(k_name) - 1);
    r.data[20] = 0x01;    // firmware 1.0.0.0
    return r;
}

// Capabilities, broadcast, multicast, buffering and AEN words, then the
// filter counts, VLAN modes and channel count.
reply_s
get_capabilities (CmdHndler::impl &, const packet_s &)
{
    reply_s r;
    packet::put32(r.data, 0x0000001F);
    packet::put32(r.data, 0x0000000F);
    packet::put32(r.data, 0x00000007);
    packet::put32(r.data, 0);
    packet::put32(r.data, 0x00000007);
    r.data.insert(r.data.end(), {8, 0, 0, 4, 0, 0, 0x07, 3});
    return r;
}

struct command_s {
    uint8_t type;
    const char *name;
    size_t min_payload;
    reply_s (*serve)(CmdHndler::impl &h, const packet_s &cmd);
};

constexpr command_s k_commands[] = {
    {packet::CLEAR_INITIAL_STATE, "clear_initial_state", 0, engine_only},
    {packet::SELECT_PACKAGE, "select_package", 4, engine_only},
    {packet::DESELECT_PACKAGE, "deselect_package", 0, engine_only},
    {packet::ENABLE_CHANNEL, "enable_channel", 0, channel_state},
    {packet::DISABLE_CHANNEL, "disable_channel", 4, channel_state},
    {packet::RESET_CHANNEL, "reset_channel", 4, channel_state},
    {packet::ENABLE_CHANNEL_NETWORK_TX, "enable_channel_network_tx", 0, channel_state},
    {packet::DISABLE_CHANNEL_NETWORK_TX, "disable_channel_network_tx", 0, channel_state},
    {packet::GET_LINK_STATUS, "get_link_status", 0, get_link_status},
    {packet::SET_VLAN_FILTER, "set_vlan_filter", 8, set_vlan_filter},
    {packet::ENABLE_VLAN, "enable_vlan", 4, vlan_mode},
    {packet::DISABLE_VLAN, "disable_vlan", 0, vlan_mode},
    {packet::SET_MAC_ADDRESS, "set_mac_address", 8, set_mac_address},
    {packet::ENABLE_BROADCAST_FILTER, "enable_broadcast_filter", 4, bcast_filter},
    {packet::DISABLE_BROADCAST_FILTER, "disable_broadcast_filter", 0, bcast_filter},
    {packet::ENABLE_GLOBAL_MULTICAST_FILTER, "enable_global_multicast_filter", 4, mcast_filter},
    {packet::DISABLE_GLOBAL_MULTICAST_FILTER, "disable_global_multicast_filter", 0, mcast_filter},
    {packet::GET_VERSION_ID, "get_version_id", 0, get_version_id},
    {packet::GET_CAPABILITIES, "get_capabilities", 0, get_capabilities},
};

const command_s *
find_command (uint8_t type)
{
    for (const auto &c : k_commands) {
        if (c.type == type) {
            return &c;
        }
    }
    return nullptr;
}

}    // namespace

uint32_t
port_of (const packet_s &cmd)
{
    return channel_of(cmd);
}

const char *
command_name (uint8_t type)
{
    const command_s *c = find_command(type);
    return c ? c->name : nullptr;
}

reply_s
serve_command (CmdHndler::impl &h, const packet_s &cmd, bool *known)
{
    const command_s *c = find_command(cmd.type);
    *known = c != nullptr;
    if (c == nullptr) {
        return {packet::RESP_UNSUPPORTED, packet::REASON_UNKNOWN_COMMAND, {}, false};
    }
    if (cmd.payload.size() < c->min_payload) {
        return {packet::RESP_FAILED, packet::REASON_INVALID_LENGTH, {}, false};
    }
    return c->serve(h, cmd);
}

}    // namespace sdk::platform::ncsi
