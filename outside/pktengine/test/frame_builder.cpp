/*
 * Builds packets from the inside out: ip_packet puts a TCP or UDP header and an IP header before a
 * payload, ethernet wraps the result, and tunnel_payload turns such a frame into the payload of
 * another UDP packet. Lengths are set as each layer is added, but checksums stay 0 until
 * checksums_fill runs on the finished frame with the offset of its IP header. packet_faults reads
 * the same fields back and sums them again. Both rely on rfc1071 and pseudo, and on IP headers of
 * 20 or 40 bytes without options or extension headers.
 */
#include "frame_builder.hpp"

namespace frames_test {

namespace {

void put16(frame_t *f, uint16_t v)
{
    f->push_back(uint8_t(v >> 8));
    f->push_back(uint8_t(v));
}

void put32(frame_t *f, uint32_t v)
{
    put16(f, uint16_t(v >> 16));
    put16(f, uint16_t(v));
}

void set16(frame_t *f, size_t off, uint16_t v)
{
    (*f)[off] = uint8_t(v >> 8);
    (*f)[off + 1] = uint8_t(v);
}

// RFC 1071: the 32-bit sum of 16-bit words, carries folded at the end.
uint16_t rfc1071(const uint8_t *p, size_t len, uint32_t initial)
{
    uint64_t sum = initial;
    // Bytes at even offsets are the high halves of words, so an odd last byte counts as if a zero
    // byte followed it.
    for (size_t i = 0; i < len; ++i)
        sum += (i % 2 == 0) ? uint32_t(p[i]) << 8 : p[i];
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // The sum is not complemented: fillers store its complement, and a check over data with its
    // checksum in place expects 0xFFFF.
    return uint16_t(sum);
}

uint32_t pseudo(const frame_t &f, const layout_s &l, size_t l4_len)
{
    // Source and destination address lie side by side, 8 bytes from offset 12 in IPv4 and 32 bytes
    // from offset 8 in IPv6, so one sum covers both.
    size_t addrs = l.l3 + (l.v6 ? 8 : 12);
    return rfc1071(f.data() + addrs, l.v6 ? 32 : 8, 0) + l.proto + uint32_t(l4_len);
}

size_t l4_offset(const layout_s &l) { return l.l3 + (l.v6 ? 40 : 20); }

}    // namespace

uint16_t be16(const frame_t &f, size_t off) { return uint16_t(f.at(off) << 8 | f.at(off + 1)); }

uint32_t be32(const frame_t &f, size_t off) { return uint32_t(be16(f, off)) << 16 | be16(f, off + 2); }

frame_t ip_packet(const packet_spec_s &s, const frame_t &payload)
{
    frame_t l4;
    put16(&l4, s.sport);
    put16(&l4, s.dport);
    if (s.proto == TCP) {
        put32(&l4, s.seq);
        put32(&l4, 0x55667788);           // ack
        l4.push_back(5 << 4);             // data offset
        l4.push_back(s.tcp_flags);
        put16(&l4, 0xFFFF);               // window
        put32(&l4, 0);                    // checksum, urgent pointer
    } else {
        put16(&l4, uint16_t(8 + payload.size()));
        put16(&l4, 0);
    }
    l4.insert(l4.end(), payload.begin(), payload.end());
    frame_t ip;
    if (s.v6) {
        put32(&ip, 0x60000000);
        put16(&ip, uint16_t(l4.size()));
        ip.push_back(s.proto);
        ip.push_back(64);
        for (unsigned i = 0; i < 16; ++i)
            ip.push_back(uint8_t(0x20 + i));    // source
        for (unsigned i = 0; i < 16; ++i)
            ip.push_back(uint8_t(0x40 + i));    // destination
    } else {
        ip.push_back(0x45);
        ip.push_back(0);
        put16(&ip, uint16_t(20 + l4.size()));
        put16(&ip, s.ipv4_id);
        put16(&ip, 0x4000);    // don't fragment
        ip.push_back(64);
        ip.push_back(s.proto);
        put16(&ip, 0);
        put32(&ip, s.src4);
        put32(&ip, s.dst4);
    }
    ip.insert(ip.end(), l4.begin(), l4.end());
    return ip;
}

frame_t ethernet(bool v6, const frame_t &l3, bool tagged, uint16_t tci)
{
    frame_t f = {0x02, 0, 0, 0, 0, 0xBB, 0x02, 0, 0, 0, 0, 0xAA};
    if (tagged) {
        put16(&f, 0x8100);
        put16(&f, tci);
    }
    put16(&f, v6 ? 0x86DD : 0x0800);
    f.insert(f.end(), l3.begin(), l3.end());
    return f;
}

frame_t tunnel_payload(tunnel_e kind, const frame_t &inner, unsigned opt_words)
{
    frame_t t;
    if (kind == tunnel_e::VXLAN) {
        put32(&t, 0x08000000);    // VNI valid
        put32(&t, 0x00123400);    // VNI 0x1234
    } else {
        t.push_back(uint8_t(opt_words));
        t.push_back(0);
        put16(&t, 0x6558);
        put32(&t, 0x00123400);
        for (unsigned i = 0; i < opt_words; ++i)
            put32(&t, 0x01020300 + i);
    }
    t.insert(t.end(), inner.begin(), inner.end());
    return t;
}

frame_t counting(size_t bytes)
{
    frame_t f(bytes);
    for (size_t i = 0; i < bytes; ++i)
        f[i] = uint8_t(i);
    return f;
}

void ipv4_header_fill(frame_t *f, size_t l3)
{
    // The old checksum must be zeroed first, or it would count in the new sum.
    set16(f, l3 + 10, 0);
    set16(f, l3 + 10, uint16_t(~rfc1071(f->data() + l3, 20, 0)));
}

void checksums_fill(frame_t *f, const layout_s &l)
{
    size_t l4 = l4_offset(l);
    // The end comes from the IP length field, not the frame's size, so that field must be right
    // before this runs.
    size_t end = l.v6 ? l.l3 + 40 + be16(*f, l.l3 + 4) : l.l3 + be16(*f, l.l3 + 2);
    if (!l.v6)
        ipv4_header_fill(f, l.l3);
    size_t field = l4 + (l.proto == TCP ? 16 : 6);
    set16(f, field, 0);
    uint16_t c = uint16_t(~rfc1071(f->data() + l4, end - l4, pseudo(*f, l, end - l4)));
    // In UDP a checksum of 0 means none was computed, so a computed 0 is stored as 0xFFFF, its
    // equal in ones' complement.
    set16(f, field, (c == 0 && l.proto == UDP) ? 0xFFFF : c);
}

std::string packet_faults(const frame_t &f, const layout_s &l, size_t end)
{
    if (end == 0)
        end = f.size();
    std::string faults;
    size_t l4 = l4_offset(l);
    size_t ip_end = l.v6 ? l.l3 + 40 + be16(f, l.l3 + 4) : l.l3 + be16(f, l.l3 + 2);
    if (ip_end != end)
        faults += "IP length; ";
    if (!l.v6 && rfc1071(f.data() + l.l3, 20, 0) != 0xFFFF)
        faults += "IPv4 header checksum; ";
    if (l.proto == UDP && be16(f, l4 + 4) != end - l4)
        faults += "UDP length; ";
    // Only UDP over IPv4 may go without a checksum; over IPv6 a 0 still goes through the sum
    // below.
    bool no_udp_csum = l.proto == UDP && !l.v6 && be16(f, l4 + 6) == 0;
    if (!no_udp_csum && rfc1071(f.data() + l4, end - l4, pseudo(f, l, end - l4)) != 0xFFFF)
        faults += "L4 checksum; ";
    return faults;
}

}    // namespace frames_test
