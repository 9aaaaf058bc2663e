#include <cstring>

#include "checksum.hpp"
#include "headers.hpp"
#include "pktengine/frames.hpp"
#include "rareva/vorta_if.hpp"
#include "wire.hpp"

namespace pktengine {

namespace {

// The packet type bits of one layer's headers.
uint8_t layer_type(const layer_s &l)
{
    if (!l.ip.present)
        return 0;
    bool tcp = l4_complete(l) && l.l4.kind == l4_kind_e::TCP;
    bool udp = l4_complete(l) && l.l4.kind == l4_kind_e::UDP;
    if (l.ip.v6)
        return VORTA_PKT_TYPE_IPV6 | (tcp ? VORTA_PKT_TYPE_IPV6_TCP : 0) |
               (udp ? VORTA_PKT_TYPE_IPV6_UDP : 0);
    return VORTA_PKT_TYPE_IPV4 | (tcp ? VORTA_PKT_TYPE_IPV4_TCP : 0) |
           (udp ? VORTA_PKT_TYPE_IPV4_UDP : 0);
}

// The bad-checksum bits of one layer's headers. A UDP checksum of 0 means
// none was sent, which IPv6 allows only for a tunnel's outer header.
uint8_t layer_csum_flags(const uint8_t *frame, const layer_s &l, bool tunnel)
{
    uint8_t flags = 0;
    if (l.ip.present && !l.ip.v6 && !ipv4_csum_ok(frame, l.ip))
        flags |= VORTA_RXQ_COMP_CSUM_IP_BAD;
    if (!l4_complete(l))
        return flags;
    if (l.l4.kind == l4_kind_e::TCP) {
        if (!l4_csum_ok(frame, l.ip, l.ip.end))
            flags |= VORTA_RXQ_COMP_CSUM_TCP_BAD;
    } else if (get_be16(frame + l.ip.l4_off + UDP_CSUM) == 0) {
        if (l.ip.v6 && !tunnel)
            flags |= VORTA_RXQ_COMP_CSUM_UDP_BAD;
    } else if (!l4_csum_ok(frame, l.ip, l.ip.end)) {
        flags |= VORTA_RXQ_COMP_CSUM_UDP_BAD;
    }
    return flags;
}

// The RSS hash of a layer: over the addresses and ports when the type of
// its L4 protocol is enabled, else over the addresses when the plain IP
// type is, else none.
uint32_t layer_rss_hash(const uint8_t *frame, const layer_s &l, uint16_t types,
                        const uint8_t (&key)[RSS_KEY_SIZE])
{
    if (!l.ip.present)
        return 0;
    uint16_t ip_type = l.ip.v6 ? RSS_TYPE_IPV6 : RSS_TYPE_IPV4;
    uint16_t l4_type = 0;
    if (l4_complete(l) && l.l4.kind == l4_kind_e::TCP)
        l4_type = l.ip.v6 ? RSS_TYPE_IPV6_TCP : RSS_TYPE_IPV4_TCP;
    else if (l4_complete(l) && l.l4.kind == l4_kind_e::UDP)
        l4_type = l.ip.v6 ? RSS_TYPE_IPV6_UDP : RSS_TYPE_IPV4_UDP;
    bool ports = (types & l4_type) != 0;
    if (!ports && !(types & ip_type))
        return 0;
    uint8_t input[2 * 16 + 4];
    size_t addrs = 2 * ip_addr_len(l.ip);
    std::memcpy(input, frame + ip_addrs_off(l.ip), addrs);
    if (ports)
        std::memcpy(input + addrs, frame + l.ip.l4_off, 4);
    return toeplitz(key, input, addrs + (ports ? 4 : 0));
}

}    // namespace

// An encapsulated frame is hashed by its outer headers, whose UDP source
// port the sending tunnel end derives from the inner flow.
rx_view_s rx_view(const uint8_t *frame, size_t len, uint16_t rss_types,
                  const uint8_t (&key)[RSS_KEY_SIZE])
{
    frame_headers_s h = parse_headers(frame, len);
    rx_view_s v{};
    v.pkt_type = layer_type(h.innermost()) | (h.encap ? VORTA_PKT_TYPE_ENCAP : 0);
    v.csum_flags = layer_csum_flags(frame, h.outer, h.encap);
    if (h.encap)
        v.csum_flags |= layer_csum_flags(frame, h.inner, false);
    v.rss_hash = layer_rss_hash(frame, h.outer, rss_types, key);
    return v;
}

bool vlan_strip(frame_t *frame, uint16_t *tci)
{
    if (frame->size() < ETH_HDR_LEN + VLAN_TAG_LEN || get_be16(frame->data() + ETH_ADDRS_LEN) != ETH_TYPE_VLAN)
        return false;
    *tci = get_be16(frame->data() + ETH_ADDRS_LEN + 2);
    auto tag = frame->begin() + ETH_ADDRS_LEN;
    frame->erase(tag, tag + VLAN_TAG_LEN);
    return true;
}

}    // namespace pktengine
