// The engine's IPC service: filter and channel changes go to the device side
// as broadcasts of EVENT_ID_NCSI_CFG, port facts are asked of it with
// MSG_ID_PORT_INFO and handed back to the engine when they come.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/platform/ncsi/ipc_service.hpp"

namespace sidebandd {

constexpr uint32_t EVENT_ID_NCSI_CFG = 37;
constexpr uint32_t MSG_ID_PORT_INFO = 9;
constexpr uint32_t PORT_INFO_RECIPIENT = 6;
constexpr size_t NCSI_IPC_MSG_LEN = 56;
constexpr size_t PORT_INFO_REPLY_LEN = 348;
// The channels the channel table keeps.
constexpr uint32_t NCSI_CHANNELS = 3;

// Kinds and operations of EVENT_ID_NCSI_CFG.
enum ncsi_msg_kind_e : uint32_t {
    NCSI_MSG_VLAN_FILTER = 0,
    NCSI_MSG_MAC_FILTER = 1,
    NCSI_MSG_BCAST_FILTER = 2,
    NCSI_MSG_MCAST_FILTER = 3,
    NCSI_MSG_VLAN_MODE = 4,
    NCSI_MSG_CHANNEL_STATE = 5,
};
enum ncsi_msg_oper_e : uint32_t {
    NCSI_OPER_ADD = 0,
    NCSI_OPER_UPDATE = 1,
    NCSI_OPER_DELETE = 2,
};

class sdk_ipc final : public IpcService {
public:
    int SetVlanFilter(const vlan_filter_req_t &req) override;
    int SetVlanMode(const vlan_mode_req_t &req) override;
    int SetMacFilter(const mac_filter_req_t &req) override;
    int ReservedOp(const void *req) override;
    // The three channel operations refuse a channel outside the table.
    int EnableChannel(const channel_req_t &req) override;
    int ResetChannel(const channel_req_t &req) override;
    int EnableChannelTx(const channel_req_t &req) override;
    int SetBcastFilter(const bcast_filter_req_t &req) override;
    int SetMcastFilter(const mcast_filter_req_t &req) override;
    int ReservedQuery(const void *req) override;
    // Ports 0 and 1; the answer reaches the engine later, on the thread
    // whose IPC client sent the request.
    int RequestPortInfo(uint32_t port) override;
    std::string GetFeatureProfile(void) override;
};

// The engine's name of a feature profile of the device profile.
const char *feature_profile_name(uint32_t feature_profile);
// The feature profile of the card's device profile, "base" when there is
// none to be had.
std::string card_feature_profile(void);

// The rx and tx flags of a channel, as the channel operations left them.
struct channel_state_s {
    uint8_t rx_en;
    uint8_t tx_en;
};
channel_state_s channel_state(uint32_t channel);

}    // namespace sidebandd
