// Frames for the packet engine's tests, built field by field, and an
// independent check of their checksums and lengths (a plain RFC 1071 sum,
// not the engine's code).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pktengine/frames.hpp"

namespace frames_test {

using pktengine::frame_t;

constexpr uint8_t TCP = 6;
constexpr uint8_t UDP = 17;
constexpr uint8_t TCP_FIN = 0x01;
constexpr uint8_t TCP_PSH = 0x08;
constexpr uint8_t TCP_ACK = 0x10;
constexpr uint8_t TCP_CWR = 0x80;

// One IP packet with its TCP or UDP header.
struct packet_spec_s {
    bool v6 = false;
    uint8_t proto = TCP;
    uint16_t sport = 40000;
    uint16_t dport = 80;
    uint32_t seq = 1000;
    uint8_t tcp_flags = TCP_ACK;
    uint16_t ipv4_id = 0x1234;
    uint32_t src4 = 0x0A000001;    // 10.0.0.1
    uint32_t dst4 = 0x0A000002;
};

// The IP packet of spec carrying payload after its L4 header; lengths set,
// checksums 0 (checksums_fill makes them right).
frame_t ip_packet(const packet_spec_s &spec, const frame_t &payload);

// An Ethernet frame of ethertype type (0x0800 or 0x86DD from v6) around l3,
// with an 802.1Q tag of tci when tagged.
frame_t ethernet(bool v6, const frame_t &l3, bool tagged = false, uint16_t tci = 0);

enum class tunnel_e { VXLAN, GENEVE };

// The UDP payload of a tunnel carrying inner_frame (GENEVE with opt_words
// 4-byte words of options).
frame_t tunnel_payload(tunnel_e kind, const frame_t &inner_frame, unsigned opt_words = 0);

// A frame of bytes of payload, 0, 1, 2 ... wrapping.
frame_t counting(size_t bytes);

// Offsets of a frame's layers, as the tests built them.
struct layout_s {
    size_t l3;
    bool v6;
    uint8_t proto;
};

// Computes the IPv4 header checksum of the header at l3.
void ipv4_header_fill(frame_t *f, size_t l3);

// Computes the IPv4 header and L4 checksums of the packet at l.
void checksums_fill(frame_t *f, const layout_s &l);

// The packet at l as a receiver checks it: IP length up to the frame's end
// (or to end when given), IPv4 header checksum, UDP length, L4 checksum.
// Empty when all hold, else what failed.
std::string packet_faults(const frame_t &f, const layout_s &l, size_t end = 0);

uint16_t be16(const frame_t &f, size_t off);
uint32_t be32(const frame_t &f, size_t off);

}    // namespace frames_test
