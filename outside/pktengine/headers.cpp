/*
 * Finds where the headers of a frame lie by walking it from the first byte inwards, without
 * changing it. parse_headers chains the steps: Ethernet and tags, IP, L4, then the tunnel header
 * and the same walk again inside it, each step starting at the offset the one before found.
 * Lengths are checked against len before the bytes are read. A step that fails leaves its part of
 * the result at the defaults, so callers test present, kind, length_ok and encap instead of an
 * error code.
 */
#include "headers.hpp"

#include "wire.hpp"

namespace pktengine {

namespace {

// Counted per parse_eth call, so an inner Ethernet header may carry two tags of its own.
constexpr unsigned MAX_OUTER_TAGS = 2;
constexpr unsigned MAX_IPV6_EXT_HEADERS = 8;
constexpr uint8_t IPV6_EXT_HOP_BY_HOP = 0;
constexpr uint8_t IPV6_EXT_ROUTING = 43;
constexpr uint8_t IPV6_EXT_FRAGMENT = 44;
constexpr uint8_t IPV6_EXT_DEST_OPTS = 60;
constexpr uint16_t IPV4_MORE_FRAGMENTS = 0x2000;
constexpr uint16_t IPV4_FRAG_OFFSET_MASK = 0x1FFF;
constexpr size_t VXLAN_HDR_LEN = 8;
constexpr size_t GENEVE_BASE_LEN = 8;

// The Ethernet header at off: the ethertype after the tags and where the
// L3 header starts; false when the header is cut short.
bool parse_eth(const uint8_t *f, size_t len, size_t off, uint16_t *type, size_t *l3_off)
{
    size_t at = off + ETH_ADDRS_LEN;
    for (unsigned tags = 0;; ++tags) {
        if (at + 2 > len)
            return false;
        uint16_t t = get_be16(f + at);
        // After two tags a third is not skipped: its tag type is returned as the ethertype, which
        // parse_layer takes for neither IP version. Untagged, l3_off is off + 14; with one tag it
        // is off + 18.
        if ((t != ETH_TYPE_VLAN && t != ETH_TYPE_QINQ) || tags == MAX_OUTER_TAGS) {
            *type = t;
            *l3_off = at + 2;
            return true;
        }
        at += VLAN_TAG_LEN;
    }
}

void parse_ipv4(const uint8_t *f, size_t len, ip_hdr_s *ip)
{
    const uint8_t *h = f + ip->off;
    // The low nibble counts 4-byte words: 0x45 gives 20 bytes, the least accepted.
    size_t ihl = size_t(h[0] & 0xF) * 4;
    if ((h[0] >> 4) != 4 || ihl < IPV4_HDR_MIN || ip->off + ihl > len)
        return;
    ip->present = true;
    ip->l4_off = ip->off + ihl;
    // Taken from the packet unchecked; parse_layer compares it with the frame and sets length_ok.
    ip->end = ip->off + get_be16(h + IPV4_TOTAL_LEN);
    ip->proto = h[9];
    uint16_t frag = get_be16(h + 6);
    // The don't-fragment bit (0x4000) is outside both masks. A first fragment has offset 0 but is
    // caught by its more-fragments bit.
    ip->fragment = (frag & (IPV4_MORE_FRAGMENTS | IPV4_FRAG_OFFSET_MASK)) != 0;
}

void parse_ipv6(const uint8_t *f, size_t len, ip_hdr_s *ip)
{
    const uint8_t *h = f + ip->off;
    if ((h[0] >> 4) != 6)
        return;
    ip->present = true;
    ip->v6 = true;
    ip->end = ip->off + IPV6_HDR_LEN + get_be16(h + IPV6_PAYLOAD_LEN);
    uint8_t next = h[6];
    size_t at = ip->off + IPV6_HDR_LEN;
    // The bound ends long chains. If a further extension header follows the eighth, its number
    // becomes proto and no L4 header is recognised.
    for (unsigned n = 0; n < MAX_IPV6_EXT_HEADERS; ++n) {
        if (next == IPV6_EXT_FRAGMENT) {
            ip->fragment = true;
            break;
        }
        if (next != IPV6_EXT_HOP_BY_HOP && next != IPV6_EXT_ROUTING && next != IPV6_EXT_DEST_OPTS)
            break;
        if (at + 8 > len) {
            ip->fragment = true;    // cut short inside the extension headers: no L4
            break;
        }
        next = f[at];
        // The length byte counts 8-byte units beyond the first: 0 means 8 bytes, 2 means 24. This
        // can move at past len, which the next round or parse_layer catches.
        at += (size_t(f[at + 1]) + 1) * 8;
    }
    ip->l4_off = at;
    ip->proto = next;
}

// The IP header at off (ethertype type) and the L4 header after it.
layer_s parse_layer(const uint8_t *f, size_t len, uint16_t type, size_t off)
{
    layer_s l;
    l.ip.off = off;
    if (type == ETH_TYPE_IPV4 && off + IPV4_HDR_MIN <= len)
        parse_ipv4(f, len, &l.ip);
    else if (type == ETH_TYPE_IPV6 && off + IPV6_HDR_LEN <= len)
        parse_ipv6(f, len, &l.ip);
    if (!l.ip.present)
        return l;
    l.ip.length_ok = l.ip.end <= len && l.ip.end >= l.ip.l4_off && l.ip.l4_off <= len;
    // A false length_ok does not stop here: the L4 header is still located, and l4_complete is
    // what demands a good length.
    if (l.ip.fragment || l.ip.l4_off > len)
        return l;
    size_t at = l.ip.l4_off;
    if (l.ip.proto == IP_PROTO_TCP && at + TCP_HDR_MIN <= len) {
        size_t doff = size_t(f[at + 12] >> 4) * 4;
        if (doff >= TCP_HDR_MIN && at + doff <= len)
            l.l4 = {l4_kind_e::TCP, at + doff};
    } else if (l.ip.proto == IP_PROTO_UDP && at + UDP_HDR_LEN <= len) {
        l.l4 = {l4_kind_e::UDP, at + UDP_HDR_LEN};
    }
    return l;
}

// The tunnel header after the outer UDP header: where the inner frame starts,
// whether it starts with an Ethernet header (else with the IP header of
// ethertype *type); false when it is not VXLAN or GENEVE or is cut short.
bool parse_tunnel(const uint8_t *f, size_t len, const layer_s &outer, size_t *inner_off,
                  bool *inner_eth, uint16_t *type)
{
    if (outer.l4.kind != l4_kind_e::UDP)
        return false;
    uint16_t port = get_be16(f + outer.ip.l4_off + 2);
    size_t at = outer.l4.hdr_end;
    if (port == UDP_PORT_VXLAN) {
        if (at + VXLAN_HDR_LEN > len)
            return false;
        *inner_off = at + VXLAN_HDR_LEN;
        *inner_eth = true;
        return true;
    }
    if (port != UDP_PORT_GENEVE || at + GENEVE_BASE_LEN > len || (f[at] >> 6) != 0)
        return false;
    // Options are counted in 4-byte words, so a count of 2 puts the inner packet 16 bytes after
    // at.
    size_t opts = size_t(f[at] & 0x3F) * 4;
    if (at + GENEVE_BASE_LEN + opts > len)
        return false;
    *inner_off = at + GENEVE_BASE_LEN + opts;
    *type = get_be16(f + at + 2);
    *inner_eth = *type == ETH_TYPE_TEB;
    return true;
}

}    // namespace

frame_headers_s parse_headers(const uint8_t *frame, size_t len)
{
    frame_headers_s h;
    uint16_t type = 0;
    size_t l3 = 0;
    if (!parse_eth(frame, len, 0, &type, &l3))
        return h;
    h.outer = parse_layer(frame, len, type, l3);
    size_t inner = 0;
    bool inner_eth = false;
    if (!parse_tunnel(frame, len, h.outer, &inner, &inner_eth, &type))
        return h;
    // Set before the inner headers are read, so encap can be true while inner.ip.present is false.
    h.encap = true;
    // Without an inner Ethernet header, type and inner already describe the IP header.
    if (inner_eth && !parse_eth(frame, len, inner, &type, &inner))
        return h;
    h.inner = parse_layer(frame, len, type, inner);
    return h;
}

}    // namespace pktengine
