// The packet engine's frame functions over a frame from the host or the
// wire: the input is a transmit descriptor's opcode, flags, vlan_tci,
// hdr_len and mss and the LIF's RSS types (ten bytes), then the frame.
// What tx_frames refuses leaves nothing; what it sends is the bytes as
// posted (opcode 0), or packets whose checksums the receive view accepts
// (opcode 2 with both checksums asked for, opcode 3), TSO segments carrying
// the payload whole and in order, at most mss bytes each, behind hdr_len
// bytes of headers; an inserted tag strips off as the descriptor's TCI.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/support.hpp"
#include "pktengine/frames.hpp"
#include "rareva/vorta_if.hpp"

namespace {

using fuzz::expect;
using pktengine::frame_t;

constexpr size_t PARAMS = 10;

const uint8_t key[pktengine::RSS_KEY_SIZE] = {
    0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
    0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
    0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa,
};

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }

pktengine::rx_view_s view(const frame_t &f, uint16_t rss_types)
{
    return pktengine::rx_view(f.data(), f.size(), rss_types, key);
}

// Whether the receive view must find the checksums of f right.
bool checksums_final(const pktengine::tx_packet_s &pkt, const pktengine::rx_view_s &v)
{
    constexpr uint8_t both = VORTA_TXQ_DESC_FLAG_CSUM_L3 | VORTA_TXQ_DESC_FLAG_CSUM_L4;
    if (pkt.opcode == VORTA_TXQ_DESC_OPCODE_TSO)
        return true;
    // Without the encapsulation flag a tunnel's inner packet is left as posted.
    return pkt.opcode == VORTA_TXQ_DESC_OPCODE_CSUM_HW && (pkt.flags & both) == both &&
           ((pkt.flags & VORTA_TXQ_DESC_FLAG_ENCAP) || !(v.pkt_type & VORTA_PKT_TYPE_ENCAP));
}

}    // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < PARAMS)
        return 0;
    pktengine::tx_packet_s pkt{uint8_t(data[0] & 0xF), uint8_t(data[1] & 0xF), le16(data + 2), le16(data + 4),
                               le16(data + 6), frame_t(data + PARAMS, data + size)};
    uint16_t rss_types = le16(data + 8);
    view(pkt.bytes, rss_types);

    std::vector<frame_t> out;
    if (!pktengine::tx_frames(pkt, &out)) {
        expect(out.empty());
        return 0;
    }
    expect(!out.empty());
    frame_t payload;
    for (frame_t &f : out) {
        if (pkt.flags & VORTA_TXQ_DESC_FLAG_VLAN) {
            uint16_t tci = 0;
            expect(pktengine::vlan_strip(&f, &tci) && tci == pkt.vlan_tci);
        }
        pktengine::rx_view_s v = view(f, rss_types);
        if (checksums_final(pkt, v))
            expect(v.csum_flags == 0);
        if (pkt.opcode == VORTA_TXQ_DESC_OPCODE_TSO) {
            expect(f.size() >= pkt.hdr_len && f.size() - pkt.hdr_len <= pkt.mss);
            payload.insert(payload.end(), f.begin() + pkt.hdr_len, f.end());
        }
    }
    if (pkt.opcode == VORTA_TXQ_DESC_OPCODE_TSO)
        expect(payload == frame_t(pkt.bytes.begin() + pkt.hdr_len, pkt.bytes.end()));
    if (pkt.opcode == VORTA_TXQ_DESC_OPCODE_CSUM_NONE)
        expect(out.size() == 1 && out[0] == pkt.bytes);
    return 0;
}
