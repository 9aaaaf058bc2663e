/*
 * Turns the engine's requests into fixed-size records and broadcasts them over IPC. A filter or
 * VLAN setter fills an ncsi_msg and sends it without keeping anything. The channel setters also
 * work with g_channels, because a channel-state record carries both enables while a request
 * changes one of them. Port info goes the other way: RequestPortInfo sends a query, and the answer
 * arrives later through on_port_info. The setters' return value tells whether the request was
 * accepted here, not whether a subscriber received it.
 */
#include "sidebandd/sdk_ipc.hpp"

#include <cinttypes>
#include <cstdio>

#include "ipc/ipc.hpp"
#include "port_info.hpp"
#include "sidebandd/log.hpp"
#include "sdk/card_root.hpp"
#include "utils/device/device.hpp"

namespace sidebandd {

namespace {

// Only the engine's thread touches it.
channel_state_s g_channels[NCSI_CHANNELS];

// The 56-byte record of EVENT_ID_NCSI_CFG, little endian and packed; the
// payload of a kind starts at byte 32.
class ncsi_msg {
public:
    // Starts from the zeroed bytes_, so payload bytes that a request does not set go out as zero.
    ncsi_msg(ncsi_msg_kind_e kind, ncsi_msg_oper_e oper)
    {
        put(0, EVENT_ID_NCSI_CFG, 4);
        put(8, kind, 4);
        put(12, oper, 4);
    }
    // Stores the low width bytes of value, lowest first: 0x0102 with width 2 becomes 02 01.
    // Nothing is checked here, so offset + width must stay within NCSI_IPC_MSG_LEN and width must
    // not exceed 8, the size of value. Returns the object so that calls can be chained.
    ncsi_msg &put(size_t offset, uint64_t value, size_t width)
    {
        for (size_t i = 0; i < width; i++) {
            bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return *this;
    }
    void broadcast(void) const
    {
        sdk::ipc::broadcast(EVENT_ID_NCSI_CFG, bytes_, sizeof(bytes_));
    }

private:
    uint8_t bytes_[NCSI_IPC_MSG_LEN] = {};
};
constexpr size_t k_payload = 32;

const char *
create_or_remove (uint8_t enable)
{
    return enable ? "create" : "remove";
}

// One of four buffers of the calling thread, used in turn.
const char *
mac_text (const uint8_t mac[6])
{
    thread_local char texts[4][20];
    thread_local unsigned next;
    // The fifth call on a thread overwrites the text of the first, so one log statement can hold
    // at most four results. An address takes 17 characters and the terminator, which fits in 20.
    char *text = texts[next++ % 4];
    snprintf(text, 20, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
             mac[5]);
    return text;
}

// Sends the whole state of the channel, not just what changed, so callers must pass the stored
// value for the enable they leave alone. The three flags take one byte each, which puts the
// channel number unaligned at bytes 35 to 38.
void
send_channel_state (uint32_t channel, uint8_t tx_en, uint8_t rx_en, uint8_t reset)
{
    SIDEBANDD_LOG_INFO("sidebandd -> rareva channel state update tx enable %u, rx enable %u, "
                       "reset %u, channel %u", tx_en, rx_en, reset, channel);
    ncsi_msg(NCSI_MSG_CHANNEL_STATE, NCSI_OPER_UPDATE)
        .put(k_payload, tx_en, 1)
        .put(k_payload + 1, rx_en, 1)
        .put(k_payload + 2, reset, 1)
        .put(k_payload + 3, channel, 4)
        .broadcast();
}

// The channel numbers come from the wire; the table has three.
bool
channel_known (uint32_t channel)
{
    if (channel < NCSI_CHANNELS) {
        return true;
    }
    SIDEBANDD_LOG_ERR("Invalid ncsi channel %u", channel);
    return false;
}

}    // namespace

// Returns a copy, so a caller cannot change the table through it. A number outside the table
// yields a zeroed state without a log line.
channel_state_s
channel_state (uint32_t channel)
{
    return channel < NCSI_CHANNELS ? g_channels[channel] : channel_state_s{};
}

int
sdk_ipc::SetVlanFilter (const vlan_filter_req_t &req)
{
    SIDEBANDD_LOG_INFO("vlan %s on ncsi channel 0x%x, vlan_id 0x%x", create_or_remove(req.enable),
                       req.channel, req.vlan_id);
    if (req.enable) {
        SIDEBANDD_LOG_INFO("sidebandd -> rareva create vlan filter %u channel %u", req.vlan_id,
                           req.channel);
    } else {
        SIDEBANDD_LOG_INFO("sidebandd -> rareva delete vlan filter %u channel %u", req.vlan_id,
                           req.channel);
    }
    // Adding and deleting differ in the operation alone; the payload is the same. Filter 2 with
    // VLAN 100 on channel 1 puts 2 at byte 32, 100 at byte 36 and 1 at byte 40.
    ncsi_msg(NCSI_MSG_VLAN_FILTER, req.enable ? NCSI_OPER_ADD : NCSI_OPER_DELETE)
        .put(k_payload, req.filter_idx, 4)
        .put(k_payload + 4, req.vlan_id, 4)
        .put(k_payload + 8, req.channel, 4)
        .broadcast();
    return 0;
}

int
sdk_ipc::SetVlanMode (const vlan_mode_req_t &req)
{
    SIDEBANDD_LOG_INFO("vlan mode on ncsi channel 0x%x, vlan_enable 0x%x, vlan_mode 0x%x",
                       req.channel, req.enable, req.mode);
    SIDEBANDD_LOG_INFO("sidebandd -> rareva vlan mode %u enable %u channel %u", req.mode,
                       req.enable, req.channel);
    // The record is packed: mode follows the one-byte enable at byte 33 and the channel starts at
    // byte 37. Aligning these fields would break the layout for the receiver.
    ncsi_msg(NCSI_MSG_VLAN_MODE, NCSI_OPER_UPDATE)
        .put(k_payload, req.enable, 1)
        .put(k_payload + 1, req.mode, 4)
        .put(k_payload + 5, req.channel, 4)
        .broadcast();
    return 0;
}

int
sdk_ipc::SetMacFilter (const mac_filter_req_t &req)
{
    uint64_t mac = 0;
    // The first address byte ends up most significant: 00:11:22:33:44:55 becomes 0x1122334455.
    // Since put writes the lowest byte first, the record holds the address reversed, 55 at byte
    // 36, followed by two zero bytes that fill the eight.
    for (uint8_t byte : req.mac_addr) {
        mac = mac << 8 | byte;
    }
    SIDEBANDD_LOG_INFO("mac filter %s on ncsi channel 0x%x, mac_addr 0x%" PRIx64,
                       create_or_remove(req.enable), req.channel, mac);
    if (req.enable) {
        SIDEBANDD_LOG_INFO("sidebandd -> rareva create mac filter %s channel %u",
                           mac_text(req.mac_addr), req.channel);
    } else {
        SIDEBANDD_LOG_INFO("sidebandd -> rareva delete mac filter %s channel %u",
                           mac_text(req.mac_addr), req.channel);
    }
    ncsi_msg(NCSI_MSG_MAC_FILTER, req.enable ? NCSI_OPER_ADD : NCSI_OPER_DELETE)
        .put(k_payload, req.filter_idx, 4)
        .put(k_payload + 4, mac, 8)
        .put(k_payload + 12, req.channel, 4)
        .broadcast();
    return 0;
}

int
sdk_ipc::ReservedOp (const void *)
{
    return 0;
}

// Sets the receive side from req.flag, so a flag of 0 disables it. The transmit enable is repeated
// from the table and stays as it was.
int
sdk_ipc::EnableChannel (const channel_req_t &req)
{
    if (!channel_known(req.channel)) {
        return -1;
    }
    SIDEBANDD_LOG_INFO("channel enable on ncsi channel 0x%x", req.channel);
    channel_state_s &ch = g_channels[req.channel];
    send_channel_state(req.channel, ch.tx_en, req.flag, 0);
    ch.rx_en = req.flag;
    return 0;
}

int
sdk_ipc::ResetChannel (const channel_req_t &req)
{
    if (!channel_known(req.channel)) {
        return -1;
    }
    SIDEBANDD_LOG_INFO("reset channel on ncsi channel 0x%x", req.channel);
    channel_state_s &ch = g_channels[req.channel];
    // Has to come before the table entry is cleared: ch refers to that entry, and the record
    // reports the enables as they stood before the reset. Afterwards both are zero, so a following
    // EnableChannel sends transmit as 0.
    send_channel_state(req.channel, ch.tx_en, ch.rx_en, req.flag);
    ch = {};
    return 0;
}

// The counterpart of EnableChannel for the transmit side; here the receive enable is the one
// repeated from the table.
int
sdk_ipc::EnableChannelTx (const channel_req_t &req)
{
    if (!channel_known(req.channel)) {
        return -1;
    }
    channel_state_s &ch = g_channels[req.channel];
    ch.tx_en = req.flag;
    send_channel_state(req.channel, req.flag, ch.rx_en, 0);
    return 0;
}

int
sdk_ipc::SetBcastFilter (const bcast_filter_req_t &req)
{
    SIDEBANDD_LOG_INFO("Update Bcast filters on ncsi channel 0x%x", req.channel);
    SIDEBANDD_LOG_INFO("sidebandd -> rareva bcast filters update");
    ncsi_msg(NCSI_MSG_BCAST_FILTER, NCSI_OPER_UPDATE)
        .put(k_payload, req.settings, 4)
        .put(k_payload + 4, req.channel, 4)
        .broadcast();
    return 0;
}

int
sdk_ipc::SetMcastFilter (const mcast_filter_req_t &req)
{
    SIDEBANDD_LOG_INFO("Update Mcast filters on ncsi channel 0x%x", req.channel);
    SIDEBANDD_LOG_INFO("sidebandd -> rareva mcast filters update");
    // The IPv6 settings take two bytes at 36, so the channel starts at byte 38, not at 40.
    ncsi_msg(NCSI_MSG_MCAST_FILTER, NCSI_OPER_UPDATE)
        .put(k_payload, req.settings, 4)
        .put(k_payload + 4, req.ipv6_settings, 2)
        .put(k_payload + 6, req.channel, 4)
        .broadcast();
    return 0;
}

int
sdk_ipc::ReservedQuery (const void *)
{
    return -1;
}

// A return of 0 means that the question was sent, not that it was answered; a failure to reach the
// other side shows up later in on_port_info. A bad port is refused before anything is allocated.
int
sdk_ipc::RequestPortInfo (uint32_t port)
{
    uint32_t ifindex = 0;
    if (!port_ifindex(port, &ifindex)) {
        SIDEBANDD_LOG_ERR("Invalid port number %u", port);
        return -1;
    }
    // Travels with the request as the context of on_port_info. Once the request is accepted it
    // must not be freed here, because the callback still receives it.
    auto record = new port_info_reply_s{};
    // A request the IPC library refuses never calls back: its record is
    // freed here and the engine told at once.
    sdk::sdk_ret_t ret = sdk::ipc::request(PORT_INFO_RECIPIENT, MSG_ID_PORT_INFO, &ifindex,
                                           sizeof(ifindex), on_port_info, record, 0);
    if (ret != sdk::SDK_RET_OK) {
        SIDEBANDD_LOG_ERR("Failed to ask for port info, status %u", static_cast<unsigned>(ret));
        delete record;
        return -1;
    }
    return 0;
}

const char *
feature_profile_name (uint32_t feature_profile)
{
    static constexpr const char *names[] = {"storage", "sriov", "virtualized", "proxy",
                                            "developer"};
    constexpr uint32_t first = 2;    // FEATURE_PROFILE_STORAGE
    // Profile 2 gives index 0, "storage", and 6 gives index 4, "developer". Profiles 0, 1 and
    // anything from 7 up are "base".
    return feature_profile >= first && feature_profile - first < std::size(names)
               ? names[feature_profile - first]
               : "base";
}

// Loads the device configuration anew on each call and releases it before returning. A
// configuration that cannot be loaded is not fatal: the result is "base", as for an unknown
// profile number.
std::string
card_feature_profile (void)
{
    hal::utils::device *dev = hal::utils::device::factory(sdk::card_path("/nic/conf/device.conf"));
    if (dev == nullptr) {
        SIDEBANDD_LOG_ERR("No device profile to be had, feature profile base");
        return "base";
    }
    std::string name = feature_profile_name(dev->feature_profile);
    hal::utils::device::destroy(dev);
    return name;
}

std::string
sdk_ipc::GetFeatureProfile (void)
{
    return card_feature_profile();
}

}    // namespace sidebandd
