/*
 * Computes and checks Internet checksums in place, using the offsets of an already parsed header.
 */
#include "checksum.hpp"

#include "wire.hpp"

namespace pktengine {

namespace {

// The two addresses lie next to each other and are summed in one run. The length is added as two
// 16-bit halves: 0x12345 adds 0x2345 and 1.
uint32_t pseudo_header_sum(const uint8_t *frame, const ip_hdr_s &ip, size_t l4_len)
{
    uint32_t sum = csum_add(0, frame + ip_addrs_off(ip), 2 * ip_addr_len(ip));
    return sum + ip.proto + uint32_t(l4_len & 0xFFFF) + uint32_t(l4_len >> 16);
}

size_t csum_field(const ip_hdr_s &ip, l4_kind_e kind)
{
    return ip.l4_off + (kind == l4_kind_e::TCP ? TCP_CSUM : UDP_CSUM);
}

}    // namespace

uint32_t csum_add(uint32_t sum, const uint8_t *p, size_t len)
{
    uint64_t s = sum;
    size_t i = 0;
    for (; i + 1 < len; i += 2)
        s += get_be16(p + i);
    if (i < len)
        s += uint32_t(p[i]) << 8;
    // One round may not be enough: 0x1FFFF becomes 0x10000 and only then 1.
    while (s >> 16)
        s = (s & 0xFFFF) + (s >> 16);
    return uint32_t(s);
}

uint16_t csum_fold(uint32_t sum)
{
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(sum);
}

void ipv4_csum_set(uint8_t *frame, const ip_hdr_s &ip)
{
    uint8_t *h = frame + ip.off;
    // The old checksum must not count in the new sum.
    put_be16(h + IPV4_CSUM, 0);
    put_be16(h + IPV4_CSUM, uint16_t(~csum_fold(csum_add(0, h, ip.l4_off - ip.off))));
}

bool ipv4_csum_ok(const uint8_t *frame, const ip_hdr_s &ip)
{
    // The stored checksum is the complement of the other words' sum, so an intact header adds up
    // to 0xFFFF.
    return csum_fold(csum_add(0, frame + ip.off, ip.l4_off - ip.off)) == 0xFFFF;
}

void l4_csum_set(uint8_t *frame, const ip_hdr_s &ip, l4_kind_e kind, size_t end)
{
    size_t field = csum_field(ip, kind);
    put_be16(frame + field, 0);
    // end is an offset into the frame, not a length, and must not lie before ip.l4_off.
    size_t l4_len = end - ip.l4_off;
    uint32_t sum = csum_add(pseudo_header_sum(frame, ip, l4_len), frame + ip.l4_off, l4_len);
    uint16_t csum = uint16_t(~csum_fold(sum));
    if (csum == 0 && kind == l4_kind_e::UDP)
        csum = 0xFFFF;
    put_be16(frame + field, csum);
}

bool l4_csum_ok(const uint8_t *frame, const ip_hdr_s &ip, size_t end)
{
    size_t l4_len = end - ip.l4_off;
    uint32_t sum = csum_add(pseudo_header_sum(frame, ip, l4_len), frame + ip.l4_off, l4_len);
    return csum_fold(sum) == 0xFFFF;
}

}    // namespace pktengine
