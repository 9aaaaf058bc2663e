/*
 * Carries NC-SI packets in Ethernet frames over a non-blocking packet socket. Init must succeed
 * first: it looks up the interface index, binds the socket to it and fills the destination address
 * that SendPkt passes to sendto. GetSendBuf reserves the 14 header bytes that SendPkt later
 * writes, while RecvPkt leaves the header in the buffer and reports its length.
 */
#include "sdk/platform/ncsi/rbt_transport.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "sdk/trace.hpp"

namespace sdk::platform::ncsi {

rbt_transport::rbt_transport (std::string name, const std::string &ifname)
    : transport(std::move(name))
{
    memset(&ifr_, 0, sizeof(ifr_));
    memset(&dest_, 0, sizeof(dest_));
    // Copying one byte less than the zeroed field holds keeps the name NUL-terminated.
    strncpy(ifr_.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
}

rbt_transport::~rbt_transport ()
{
    if (sock_ >= 0) {
        close(sock_);
    }
}

int32_t
rbt_transport::Init (void)
{
    SDK_TRACE_INFO("opening raw socket now...\n");
    sock_ = socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(NCSI_ETHERTYPE));
    if (sock_ < 0) {
        SDK_TRACE_ERR("Failed to open raw socket, err: %s\n", strerror(errno));
        return -1;
    }
    if (ioctl(sock_, SIOCGIFINDEX, &ifr_) < 0) {
        SDK_TRACE_ERR("SIOCGIFINDEX, ifr_name: %s, err: %s\n", ifr_.ifr_name, strerror(errno));
        // Resetting the descriptor after the close keeps GetFd from returning a stale number and
        // the destructor from closing it again.
        close(sock_);
        sock_ = -1;
        return -1;
    }
    ifindex_ = ifr_.ifr_ifindex;
    sockaddr_ll local = {};
    local.sll_family = AF_PACKET;
    local.sll_protocol = htons(NCSI_ETHERTYPE);
    local.sll_ifindex = ifindex_;
    if (bind(sock_, reinterpret_cast<sockaddr *>(&local), sizeof(local)) < 0) {
        SDK_TRACE_INFO("%s:%s:%d, bind failed\n", __FILE__, "Init", __LINE__);
        SDK_TRACE_INFO("err: %s\n", strerror(errno));
        close(sock_);
        sock_ = -1;
        return -1;
    }
    dest_.sll_family = AF_PACKET;
    dest_.sll_protocol = htons(NCSI_ETHERTYPE);
    dest_.sll_ifindex = ifindex_;
    dest_.sll_halen = 6;
    memset(dest_.sll_addr, 0xFF, 6);
    SDK_TRACE_INFO("Opened RAW socket and seting socket options now\n");
    SDK_TRACE_INFO("Opened socket succesfully for interface: %s\n", ifr_.ifr_name);
    return sock_;
}

size_t
rbt_transport::pad_for (size_t len)
{
    // For a len of 43, aligning adds 1 but the frame is only 58 bytes, so the pad becomes 60 - 14
    // - 43 = 3. For 46, aligning adds 2 and gives 62, so 2 stands.
    size_t aligned = len % 4 ? 4 - len % 4 : 0;
    return ETH_HDR_LEN + len + aligned >= ETH_MIN_FRAME ? aligned
                                                        : ETH_MIN_FRAME - ETH_HDR_LEN - len;
}

void *
rbt_transport::GetSendBuf (size_t len, size_t &pad)
{
    pad = pad_for(len);
    auto frame = static_cast<uint8_t *>(calloc(1, ETH_HDR_LEN + len + pad));
    return frame ? frame + ETH_HDR_LEN : nullptr;
}

ssize_t
rbt_transport::SendPkt (void *buf, size_t len)
{
    uint8_t *frame = static_cast<uint8_t *>(buf) - ETH_HDR_LEN;
    memset(frame, 0xFF, 6);
    memcpy(frame + 6, RBT_SOURCE_MAC, 6);
    // The EtherType goes out high byte first: 0x88, then 0xF8.
    frame[12] = NCSI_ETHERTYPE >> 8;
    frame[13] = NCSI_ETHERTYPE & 0xFF;
    SDK_TRACE_INFO("\n%s: total ncsi_pkt_len: %lu, total wire pkt len: %lu\n", "SendPkt", len,
                   len + ETH_HDR_LEN);
    // len must already include the padding from GetSendBuf, as nothing is added here.
    ssize_t sent = sendto(sock_, frame, len + ETH_HDR_LEN, 0,
                          reinterpret_cast<sockaddr *>(&dest_), sizeof(dest_));
    if (sent < 0) {
        SDK_TRACE_ERR("Error in sending packet out over RBT interface: error: %ld", sent);
    }
    free(frame);
    return sent;
}

ssize_t
rbt_transport::RecvPkt (void *buf, size_t size, size_t &hdr_len)
{
    hdr_len = ETH_HDR_LEN;
    // With no frame waiting this returns -1 at once, since the socket is non-blocking.
    return recvfrom(sock_, buf, size, 0, nullptr, nullptr);
}

}    // namespace sdk::platform::ncsi
