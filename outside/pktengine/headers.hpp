// Where the headers of a frame lie: its Ethernet header (through up to two
// outer tags), the IP header and the TCP or UDP header after it and, for a
// VXLAN or GENEVE frame, the same of the inner frame. Offsets count from the
// first byte of the (outer) frame. Shared by the transmit offloads and the
// receive view so that both read a frame alike.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pktengine {

constexpr uint16_t ETH_TYPE_IPV4 = 0x0800;
constexpr uint16_t ETH_TYPE_IPV6 = 0x86DD;
constexpr uint16_t ETH_TYPE_VLAN = 0x8100;
constexpr uint16_t ETH_TYPE_QINQ = 0x88A8;
constexpr uint16_t ETH_TYPE_TEB = 0x6558;    // GENEVE: an Ethernet frame follows
constexpr size_t ETH_HDR_LEN = 14;
constexpr size_t ETH_ADDRS_LEN = 12;
constexpr size_t VLAN_TAG_LEN = 4;
constexpr size_t IPV4_HDR_MIN = 20;
constexpr size_t IPV6_HDR_LEN = 40;
constexpr size_t TCP_HDR_MIN = 20;
constexpr size_t UDP_HDR_LEN = 8;
constexpr uint8_t IP_PROTO_TCP = 6;
constexpr uint8_t IP_PROTO_UDP = 17;
constexpr uint16_t UDP_PORT_VXLAN = 4789;
constexpr uint16_t UDP_PORT_GENEVE = 6081;

// Field offsets inside the headers.
constexpr size_t IPV4_TOTAL_LEN = 2;
constexpr size_t IPV4_ID = 4;
constexpr size_t IPV4_CSUM = 10;
constexpr size_t IPV4_SRC = 12;
constexpr size_t IPV6_PAYLOAD_LEN = 4;
constexpr size_t IPV6_SRC = 8;
constexpr size_t UDP_LEN = 4;
constexpr size_t UDP_CSUM = 6;
constexpr size_t TCP_SEQ = 4;
constexpr size_t TCP_FLAGS = 13;
constexpr size_t TCP_CSUM = 16;

enum class l4_kind_e : uint8_t { NONE, TCP, UDP };

struct ip_hdr_s {
    bool present = false;      // a whole IPv4 or IPv6 header
    bool v6 = false;
    size_t off = 0;            // its first byte
    size_t l4_off = 0;         // the first byte after it (and IPv6 extension headers)
    size_t end = 0;            // the end of the packet by its length field
    bool length_ok = false;    // that end lies within the frame and after l4_off
    bool fragment = false;     // a fragment: no L4 header to read
    uint8_t proto = 0;         // the L4 protocol
};

struct l4_hdr_s {
    l4_kind_e kind = l4_kind_e::NONE;    // a whole TCP or UDP header at ip.l4_off
    size_t hdr_end = 0;                  // the first byte after it
};

struct layer_s {
    ip_hdr_s ip;
    l4_hdr_s l4;
};

struct frame_headers_s {
    layer_s outer;
    bool encap = false;    // a complete VXLAN or GENEVE header after outer UDP
    layer_s inner;         // encap: the frame it carries

    const layer_s &innermost() const { return encap ? inner : outer; }
};

// A TCP or UDP header whose segment lies whole inside the frame by the IP
// length, so that its checksum can be computed or checked.
inline bool l4_complete(const layer_s &l)
{
    return l.l4.kind != l4_kind_e::NONE && l.ip.length_ok && l.l4.hdr_end <= l.ip.end;
}

// Reads the headers of frame; what is missing or cut short stays absent.
frame_headers_s parse_headers(const uint8_t *frame, size_t len);

// The IP addresses' first byte and their size (4 or 16 each).
inline size_t ip_addrs_off(const ip_hdr_s &ip) { return ip.off + (ip.v6 ? IPV6_SRC : IPV4_SRC); }
inline size_t ip_addr_len(const ip_hdr_s &ip) { return ip.v6 ? 16 : 4; }

}    // namespace pktengine
