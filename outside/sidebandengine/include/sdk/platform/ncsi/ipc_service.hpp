// What the engine asks of its host: filter and channel changes and port
// facts. The host implements it; the records belong to the engine.
#pragma once

#include <cstdint>
#include <string>

namespace sdk::platform::ncsi {

struct vlan_filter_req_t {
    uint32_t filter_idx;
    uint32_t channel;
    uint16_t vlan_id;
    uint8_t enable;
};
struct vlan_mode_req_t {
    uint32_t filter_idx;
    uint32_t channel;
    uint8_t mode;
    uint8_t enable;
};
struct mac_filter_req_t {
    uint32_t filter_idx;
    uint32_t channel;
    uint8_t mac_addr[6];
    uint8_t reserved[6];
    uint8_t enable;
};
struct channel_req_t {
    uint32_t filter_idx;
    uint32_t channel;
    uint8_t flag;    // enable, or reset for ResetChannel
};
struct bcast_filter_req_t {
    uint32_t filter_idx;
    uint32_t channel;
    uint32_t settings;
};
struct mcast_filter_req_t {
    uint32_t filter_idx;
    uint32_t channel;
    uint32_t settings;
    uint16_t ipv6_settings;
};

}    // namespace sdk::platform::ncsi

// Every operation returns 0 when done, -1 when refused. Port facts come
// back later through populate_link_xcvr_info.
class IpcService {
public:
    using vlan_filter_req_t = sdk::platform::ncsi::vlan_filter_req_t;
    using vlan_mode_req_t = sdk::platform::ncsi::vlan_mode_req_t;
    using mac_filter_req_t = sdk::platform::ncsi::mac_filter_req_t;
    using channel_req_t = sdk::platform::ncsi::channel_req_t;
    using bcast_filter_req_t = sdk::platform::ncsi::bcast_filter_req_t;
    using mcast_filter_req_t = sdk::platform::ncsi::mcast_filter_req_t;

    virtual int SetVlanFilter(const vlan_filter_req_t &req) = 0;
    virtual int SetVlanMode(const vlan_mode_req_t &req) = 0;
    virtual int SetMacFilter(const mac_filter_req_t &req) = 0;
    virtual int ReservedOp(const void *req) = 0;
    virtual int EnableChannel(const channel_req_t &req) = 0;
    virtual int ResetChannel(const channel_req_t &req) = 0;
    virtual int EnableChannelTx(const channel_req_t &req) = 0;
    virtual int SetBcastFilter(const bcast_filter_req_t &req) = 0;
    virtual int SetMcastFilter(const mcast_filter_req_t &req) = 0;
    virtual int GetLinkStatus(uint32_t port, bool &link_up, uint8_t &speed, bool &flag_a,
                              bool &flag_b, bool &flag_c);
    virtual int ReservedQuery(const void *req) = 0;
    virtual int RequestPortInfo(uint32_t port) = 0;
    virtual std::string GetFeatureProfile(void) = 0;
};
