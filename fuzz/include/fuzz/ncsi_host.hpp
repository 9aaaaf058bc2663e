// An NC-SI engine's host for the fuzz targets: filter and channel changes
// on channels below the given count are done, the rest refused; port facts
// are never there.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "sdk/platform/ncsi/ipc_service.hpp"

namespace fuzz {

class ncsi_host final : public IpcService {
public:
    explicit ncsi_host(uint32_t channels = std::numeric_limits<uint32_t>::max())
        : channels_(channels)
    {
    }
    int SetVlanFilter(const vlan_filter_req_t &r) override { return done(r.channel); }
    int SetVlanMode(const vlan_mode_req_t &r) override { return done(r.channel); }
    int SetMacFilter(const mac_filter_req_t &r) override { return done(r.channel); }
    int ReservedOp(const void *) override { return 0; }
    int EnableChannel(const channel_req_t &r) override { return done(r.channel); }
    int ResetChannel(const channel_req_t &r) override { return done(r.channel); }
    int EnableChannelTx(const channel_req_t &r) override { return done(r.channel); }
    int SetBcastFilter(const bcast_filter_req_t &) override { return 0; }
    int SetMcastFilter(const mcast_filter_req_t &) override { return 0; }
    int ReservedQuery(const void *) override { return -1; }
    int RequestPortInfo(uint32_t) override { return -1; }
    std::string GetFeatureProfile(void) override { return "base"; }

private:
    int done(uint32_t channel) const { return channel < channels_ ? 0 : -1; }

    uint32_t channels_;
};

}    // namespace fuzz
