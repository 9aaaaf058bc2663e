// The host's side of a TAP interface that the packet engine holds: frames
// the engine writes to the TAP are received here, frames sent here reach
// the engine. A packet socket on the interface, every frame both ways kept
// in a pcap capture.
#pragma once

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "sdk/test/pcap_file.hpp"

namespace e2e {

using frame_t = std::vector<uint8_t>;

class tap_peer {
public:
    tap_peer(const std::string &ifname, const std::string &capture) : pcap_(capture)
    {
        // The kernel's own traffic (IPv6 neighbour discovery) stays off.
        std::ofstream("/proc/sys/net/ipv6/conf/" + ifname + "/disable_ipv6") << "1";
        fd_ = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
        ifindex_ = if_nametoindex(ifname.c_str());
        sockaddr_ll sll{};
        sll.sll_family = AF_PACKET;
        sll.sll_protocol = htons(ETH_P_ALL);
        sll.sll_ifindex = int(ifindex_);
        if (fd_ >= 0 && (ifindex_ == 0 || bind(fd_, reinterpret_cast<sockaddr *>(&sll),
                                               sizeof(sll)) < 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~tap_peer()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    tap_peer(const tap_peer &) = delete;
    tap_peer &operator=(const tap_peer &) = delete;

    bool usable(void) const { return fd_ >= 0; }

    // Sends a frame to the engine.
    bool send(const frame_t &frame)
    {
        pcap_.add(frame);
        return ::send(fd_, frame.data(), frame.size(), 0) == ssize_t(frame.size());
    }
    // The frames the engine sent that match, until want of them came or
    // the time is up; the others are captured and passed over.
    std::vector<frame_t> receive(const std::function<bool(const frame_t &)> &match, size_t want,
                                 std::chrono::milliseconds within = std::chrono::seconds(10))
    {
        std::vector<frame_t> got;
        const auto end = std::chrono::steady_clock::now() + within;
        while (got.size() < want && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) != 1) {
                continue;
            }
            frame_t f(65536);
            sockaddr_ll from{};
            socklen_t len = sizeof(from);
            const ssize_t n = recvfrom(fd_, f.data(), f.size(), 0,
                                       reinterpret_cast<sockaddr *>(&from), &len);
            // Only what the interface received, not our own sends.
            if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) {
                continue;
            }
            f.resize(size_t(n));
            pcap_.add(f);
            if (match(f)) {
                got.push_back(std::move(f));
            }
        }
        return got;
    }

private:
    sdk::test::pcap_file pcap_;
    int fd_ = -1;
    unsigned ifindex_ = 0;
};

}    // namespace e2e
