// What the packet engine does to a frame between a host ring and the wire:
// the transmit offloads a descriptor asks for (checksums, TSO, VLAN
// insertion, inner headers of VXLAN and GENEVE), the receive side's view
// of a frame (packet type, bad checksums, the RSS hash) and the tag strip.
// Pure functions over bytes; nothing here touches the card.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pktengine {

using frame_t = std::vector<uint8_t>;

// One packet as the host posted it: the bytes of its descriptors (first
// pieces and SG elements) in order, the first descriptor's opcode, vlan_tci,
// hdr_len and mss, and the flags of the first descriptor (for TSO also the
// end flag of the last one).
struct tx_packet_s {
    uint8_t opcode;
    uint8_t flags;
    uint16_t vlan_tci;
    uint16_t hdr_len;
    uint16_t mss;
    frame_t bytes;
};

// The frames the packet leaves as, appended to out; false (out unchanged)
// when the offload cannot be done on these bytes (shorter than an Ethernet
// header, headers missing or cut short, hdr_len other than the end of the
// (inner) TCP header, an MSS of 0, a checksum asked of a packet that is not
// IP, TCP or UDP, the encapsulated flag without a VXLAN or GENEVE header, a
// segment too long for its IP length field) or the opcode is not one the
// device offers (1, partial checksums, which the driver never asks for, and
// 4-15). The offloads apply to the inner headers when the encapsulated flag
// is set: then the outer IPv4 header checksum, an outer UDP checksum (left
// 0 over IPv4 when posted 0) and, for TSO, the outer lengths and IPv4 id
// (+ n, as the inner one) follow each frame.
bool tx_frames(const tx_packet_s &pkt, std::vector<frame_t> *out);

// RSS hash types, as the LIF's RSS attribute sets them.
enum rss_type_e : uint16_t {
    RSS_TYPE_IPV4 = 0x01,
    RSS_TYPE_IPV4_TCP = 0x02,
    RSS_TYPE_IPV4_UDP = 0x04,
    RSS_TYPE_IPV6 = 0x08,
    RSS_TYPE_IPV6_TCP = 0x10,
    RSS_TYPE_IPV6_UDP = 0x20,
};
constexpr size_t RSS_KEY_SIZE = 40;

// The Toeplitz hash of data under a 40-byte key (key in wire order).
uint32_t toeplitz(const uint8_t (&key)[RSS_KEY_SIZE], const uint8_t *data, size_t len);

// A received frame as the receive completion reports it.
struct rx_view_s {
    uint8_t pkt_type;      // VORTA_PKT_TYPE_ bits, with ENCAP for VXLAN/GENEVE
    uint8_t csum_flags;    // VORTA_RXQ_COMP_CSUM_*_BAD bits of the (inner) headers
    uint32_t rss_hash;     // 0 when no type of the frame is enabled
};

// Classifies a frame (through up to two outer tags) and hashes it with the
// LIF's RSS types and key (types 0: no hash). The bad-checksum flags cover
// the outer and the inner headers of a VXLAN or GENEVE frame; such a frame
// is hashed by its outer headers. A fragment, or a TCP or UDP packet cut
// short of its IP length, is of the plain IP type.
rx_view_s rx_view(const uint8_t *frame, size_t len, uint16_t rss_types,
                  const uint8_t (&key)[RSS_KEY_SIZE]);

// Removes the outer 802.1Q tag: true and its TCI when there was one.
bool vlan_strip(frame_t *frame, uint16_t *tci);

}    // namespace pktengine
