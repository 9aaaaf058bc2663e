#include <algorithm>
#include <iterator>

#include "checksum.hpp"
#include "headers.hpp"
#include "pktengine/frames.hpp"
#include "rareva/vorta_if.hpp"
#include "wire.hpp"

namespace pktengine {

namespace {

constexpr uint8_t TCP_FIN = 0x01;
constexpr uint8_t TCP_PSH = 0x08;
constexpr uint8_t TCP_CWR = 0x80;
constexpr size_t MAX_LEN_FIELD = 0xFFFF;

// Writes the length field of ip for a packet that ends at end; false when
// the length does not fit the field.
bool ip_length_set(uint8_t *f, const ip_hdr_s &ip, size_t end)
{
    size_t len = end - ip.off - (ip.v6 ? IPV6_HDR_LEN : 0);
    if (len > MAX_LEN_FIELD)
        return false;
    put_be16(f + ip.off + (ip.v6 ? IPV6_PAYLOAD_LEN : IPV4_TOTAL_LEN), uint16_t(len));
    return true;
}

void ipv4_id_advance(uint8_t *f, const ip_hdr_s &ip, uint16_t n)
{
    if (!ip.v6)
        put_be16(f + ip.off + IPV4_ID, uint16_t(get_be16(f + ip.off + IPV4_ID) + n));
}

// The outer headers of an encapsulated frame once its inner packet is final:
// with lengths, the outer IP and UDP lengths become the frame's; then the
// outer IPv4 header checksum and the outer UDP checksum are computed again
// (a UDP checksum of 0 over IPv4 stays 0: the sender asked for none).
bool outer_finish(frame_t *f, const ip_hdr_s &outer, bool lengths)
{
    size_t end = lengths ? f->size() : outer.end;
    uint8_t *p = f->data();
    if (lengths) {
        size_t udp_len = end - outer.l4_off;
        if (!ip_length_set(p, outer, end) || udp_len > MAX_LEN_FIELD)
            return false;
        put_be16(p + outer.l4_off + UDP_LEN, uint16_t(udp_len));
    }
    if (!outer.v6)
        ipv4_csum_set(p, outer);
    if (outer.v6 || get_be16(p + outer.l4_off + UDP_CSUM) != 0)
        l4_csum_set(p, outer, l4_kind_e::UDP, end);
    return true;
}

// Opcode 2: the IPv4 header checksum (flag L3) and the TCP or UDP checksum
// (flag L4) of the (inner) headers. Flag L3 on an IPv6 packet asks for
// nothing, since IPv6 has no header checksum.
bool csum_offload(frame_t *f, uint8_t flags)
{
    bool l3 = flags & VORTA_TXQ_DESC_FLAG_CSUM_L3;
    bool l4 = flags & VORTA_TXQ_DESC_FLAG_CSUM_L4;
    if (!l3 && !l4)
        return true;
    frame_headers_s h = parse_headers(f->data(), f->size());
    bool encap = flags & VORTA_TXQ_DESC_FLAG_ENCAP;
    if (encap && (!h.encap || !l4_complete(h.outer)))
        return false;
    const layer_s &l = encap ? h.inner : h.outer;
    if (!l.ip.present || (l4 && !l4_complete(l)))
        return false;
    if (l3 && !l.ip.v6)
        ipv4_csum_set(f->data(), l.ip);
    if (l4)
        l4_csum_set(f->data(), l.ip, l.l4.kind, l.ip.end);
    return !encap || outer_finish(f, h.outer.ip, false);
}

// One TSO segment, headers and payload in place: the (inner) IP length,
// IPv4 id + n and header checksum, the TCP checksum; for an encapsulated
// packet also the outer headers.
bool segment_finish(frame_t *f, const frame_headers_s &h, bool encap, uint16_t n)
{
    const layer_s &l = encap ? h.inner : h.outer;
    uint8_t *p = f->data();
    if (!ip_length_set(p, l.ip, f->size()))
        return false;
    ipv4_id_advance(p, l.ip, n);
    if (!l.ip.v6)
        ipv4_csum_set(p, l.ip);
    l4_csum_set(p, l.ip, l4_kind_e::TCP, f->size());
    if (!encap)
        return true;
    ipv4_id_advance(p, h.outer.ip, n);
    return outer_finish(f, h.outer.ip, true);
}

// Opcode 3: the payload after hdr_len bytes of headers cut into segments of
// mss bytes, each behind a copy of the headers, its sequence number advanced
// by its offset; FIN and PSH stay on the last segment only, CWR on the first
// only. A packet without payload leaves as one segment of headers.
bool tso(const tx_packet_s &pkt, std::vector<frame_t> *segments)
{
    const frame_t &b = pkt.bytes;
    frame_headers_s h = parse_headers(b.data(), b.size());
    bool encap = pkt.flags & VORTA_TXQ_DESC_FLAG_ENCAP;
    if (pkt.mss == 0 || (encap && !h.encap))
        return false;
    const layer_s &l = encap ? h.inner : h.outer;
    if (l.l4.kind != l4_kind_e::TCP || pkt.hdr_len != l.l4.hdr_end)
        return false;
    size_t tcp = l.ip.l4_off;
    uint32_t seq = get_be32(b.data() + tcp + TCP_SEQ);
    uint8_t tcp_flags = b[tcp + TCP_FLAGS];
    size_t payload = b.size() - pkt.hdr_len;
    size_t off = 0;
    uint16_t n = 0;
    do {
        size_t len = std::min<size_t>(pkt.mss, payload - off);
        bool first = off == 0;
        bool last = off + len == payload;
        frame_t f(b.begin(), b.begin() + pkt.hdr_len);
        f.insert(f.end(), b.begin() + pkt.hdr_len + off, b.begin() + pkt.hdr_len + off + len);
        f[tcp + TCP_FLAGS] = uint8_t(tcp_flags & ~(last ? 0 : TCP_FIN | TCP_PSH) & ~(first ? 0 : TCP_CWR));
        put_be32(f.data() + tcp + TCP_SEQ, uint32_t(seq + off));
        if (!segment_finish(&f, h, encap, n))
            return false;
        segments->push_back(std::move(f));
        off += len;
        ++n;
    } while (off < payload);
    return true;
}

void vlan_insert(frame_t *f, uint16_t tci)
{
    const uint8_t tag[VLAN_TAG_LEN] = {ETH_TYPE_VLAN >> 8, ETH_TYPE_VLAN & 0xFF, uint8_t(tci >> 8),
                                       uint8_t(tci)};
    f->insert(f->begin() + ETH_ADDRS_LEN, std::begin(tag), std::end(tag));
}

}    // namespace

// Opcode 1 (a checksum over a span the host names) is refused: the host
// driver never asks for it, and the device computes checksums only whole
// (opcode 2).
bool tx_frames(const tx_packet_s &pkt, std::vector<frame_t> *out)
{
    if (pkt.bytes.size() < ETH_HDR_LEN)
        return false;
    std::vector<frame_t> frames;
    switch (pkt.opcode) {
    case VORTA_TXQ_DESC_OPCODE_CSUM_NONE:
        frames.push_back(pkt.bytes);
        break;
    case VORTA_TXQ_DESC_OPCODE_CSUM_HW:
        frames.push_back(pkt.bytes);
        if (!csum_offload(&frames.back(), pkt.flags))
            return false;
        break;
    case VORTA_TXQ_DESC_OPCODE_TSO:
        if (!tso(pkt, &frames))
            return false;
        break;
    default:
        return false;
    }
    if (pkt.flags & VORTA_TXQ_DESC_FLAG_VLAN)
        for (frame_t &f : frames)
            vlan_insert(&f, pkt.vlan_tci);
    out->insert(out->end(), std::make_move_iterator(frames.begin()), std::make_move_iterator(frames.end()));
    return true;
}

}    // namespace pktengine
