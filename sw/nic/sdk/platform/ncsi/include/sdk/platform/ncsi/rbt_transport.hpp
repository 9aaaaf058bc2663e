// NC-SI over Ethernet frames on a raw packet socket bound to one interface
// (the RMII-based transport). Every frame goes to the broadcast address from
// 02:02:02:02:02:02 with the NC-SI EtherType.
#pragma once

#include <linux/if_packet.h>
#include <net/if.h>

#include "sdk/platform/ncsi/transport.hpp"

namespace sdk::platform::ncsi {

constexpr uint16_t NCSI_ETHERTYPE = 0x88F8;
constexpr size_t ETH_HDR_LEN = 14;
constexpr size_t ETH_MIN_FRAME = 60;
constexpr uint8_t RBT_SOURCE_MAC[6] = {0x02, 0x02, 0x02, 0x02, 0x02, 0x02};

class rbt_transport : public transport {
public:
    // The interface name is cut to what an interface request holds.
    rbt_transport(std::string name, const std::string &ifname);
    ~rbt_transport() override;

    // The socket; -1 when it cannot be opened, or when it cannot be bound
    // to the interface (unbound, it would take NC-SI frames from every
    // interface of the card).
    int32_t Init(void) override;
    ssize_t SendPkt(void *buf, size_t len) override;
    ssize_t RecvPkt(void *buf, size_t size, size_t &hdr_len) override;
    int GetFd(void) override { return sock_; }
    void *GetSendBuf(size_t len, size_t &pad) override;

    // The padding that makes a frame at least 60 bytes and otherwise ends
    // the packet on a 4-byte boundary.
    static size_t pad_for(size_t len);
    const char *ifname(void) const { return ifr_.ifr_name; }

private:
    int sock_ = -1;
    int ifindex_ = 0;
    ifreq ifr_;
    sockaddr_ll dest_;
};

}    // namespace sdk::platform::ncsi
