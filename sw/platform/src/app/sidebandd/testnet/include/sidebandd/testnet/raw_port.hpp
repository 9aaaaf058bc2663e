// A raw packet socket on one interface for one EtherType: what the
// management controller sends and receives on its end of the wire.
#pragma once

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace sidebandd::testnet {

using frame_t = std::vector<uint8_t>;

class raw_port {
public:
    raw_port(const std::string &ifname, uint16_t ethertype)
    {
        fd_ = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ethertype));
        sockaddr_ll addr = {};
        addr.sll_family = AF_PACKET;
        addr.sll_protocol = htons(ethertype);
        addr.sll_ifindex = static_cast<int>(if_nametoindex(ifname.c_str()));
        ifindex_ = addr.sll_ifindex;
        // Index 0 means there is no such interface. Binding with it would succeed and take frames
        // from all interfaces, so it is treated as a failure.
        if (fd_ >= 0 && (ifindex_ == 0 ||
                         bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0)) {
            close(fd_);
            // Marks the port as unusable for ok and keeps the destructor from closing the
            // descriptor again.
            fd_ = -1;
        }
    }
    ~raw_port()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    raw_port(const raw_port &) = delete;
    raw_port &operator=(const raw_port &) = delete;

    bool ok(void) const { return fd_ >= 0; }
    bool send_frame(const frame_t &frame)
    {
        sockaddr_ll to = {};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = ifindex_;
        to.sll_halen = 6;
        // The destination is taken from the start of the frame, so a frame must have at least 6
        // bytes.
        memcpy(to.sll_addr, frame.data(), 6);
        return sendto(fd_, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr *>(&to),
                      sizeof(to)) == static_cast<ssize_t>(frame.size());
    }
    // The next frame that came in (not one this end sent), or nothing
    // within the time.
    std::optional<frame_t> recv_frame(int timeout_ms = 2000)
    {
        pollfd p = {fd_, POLLIN, 0};
        // The full timeout starts again after each outgoing frame that is passed over, so the
        // whole wait can be longer than timeout_ms.
        while (poll(&p, 1, timeout_ms) == 1) {
            // A frame longer than 2048 bytes is cut to that size, with no sign of it to the
            // caller.
            frame_t frame(2048);
            sockaddr_ll from = {};
            socklen_t len = sizeof(from);
            ssize_t n = recvfrom(fd_, frame.data(), frame.size(), 0,
                                 reinterpret_cast<sockaddr *>(&from), &len);
            if (n < 0) {
                return std::nullopt;
            }
            if (from.sll_pkttype != PACKET_OUTGOING) {
                // Cut to the bytes received, so that callers can compare whole frames.
                frame.resize(n);
                return frame;
            }
        }
        return std::nullopt;
    }

private:
    int fd_ = -1;
    int ifindex_ = 0;
};

}    // namespace sidebandd::testnet
