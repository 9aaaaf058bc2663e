// The receive view: packet type, bad-checksum flags and RSS hash of frames
// from the wire, and the tag strip.
#include <gtest/gtest.h>

#include "frame_builder.hpp"
#include "pktengine/frames.hpp"
#include "rareva/vorta_if.hpp"

namespace {

using namespace frames_test;
using pktengine::rx_view;
using pktengine::RSS_KEY_SIZE;

// The fixed hashes in RssHashOfThePublishedTupleWithAndWithoutATag hold for this key alone, so a
// change here breaks them.
const uint8_t key[RSS_KEY_SIZE] = {
    0x6d, 0x5a, 0x56, 0xda, 0x25, 0x5b, 0x0e, 0xc2, 0x41, 0x67, 0x25, 0x3d, 0x43, 0xa3,
    0x8f, 0xb0, 0xd0, 0xca, 0x2b, 0xcb, 0xae, 0x7b, 0x30, 0xb4, 0x77, 0xcb, 0x2d, 0xa3,
    0x80, 0x30, 0xf2, 0x0c, 0x6a, 0x42, 0xb7, 0x3b, 0xbe, 0xac, 0x01, 0xfa,
};

// A plain frame with right checksums.
frame_t good(const packet_spec_s &spec, bool tagged = false)
{
    // The tag id 3 is what VlanStrip expects to get back. A tag moves the IP header from offset 14
    // to 18, which the layout below must follow.
    frame_t f = ethernet(spec.v6, ip_packet(spec, counting(64)), tagged, 3);
    checksums_fill(&f, {tagged ? 18u : 14u, spec.v6, spec.proto});
    return f;
}

// A tunnelled frame with right checksums inside and out (the outer UDP
// checksum 0 over IPv4).
frame_t tunnelled(tunnel_e kind, const packet_spec_s &inner, unsigned opt_words = 0)
{
    // The inner checksums are filled before the frame is wrapped, since the later checksums_fill
    // works on the outer headers alone.
    frame_t in = good(inner);
    uint16_t port = kind == tunnel_e::VXLAN ? 4789 : 6081;
    frame_t f = ethernet(false, ip_packet({.proto = UDP, .sport = 50123, .dport = port},
                                          tunnel_payload(kind, in, opt_words)));
    checksums_fill(&f, {14, false, UDP});
    // checksums_fill has just computed the outer UDP checksum at bytes 40 and 41; it is cleared
    // here, which IPv4 allows.
    f[14 + 20 + 6] = f[14 + 20 + 7] = 0;
    return f;
}

// The frame is taken by value, so the caller's copy keeps its bytes; at() throws if the offset
// lies outside it.
frame_t changed(frame_t f, size_t off, uint8_t value)
{
    f.at(off) = value;
    return f;
}

// An IPv4 header field changed, its checksum made right again.
frame_t ipv4_changed(frame_t f, size_t off, uint8_t value)
{
    // Here off counts from the IPv4 header, not from the frame's start. Mending the header
    // checksum leaves the changed field as the one thing the engine can object to in the header.
    f = changed(std::move(f), 14 + off, value);
    ipv4_header_fill(&f, 14);
    return f;
}

TEST(RxView, PacketTypeAndBadChecksums)
{
    // The sum is outer Ethernet 14, IPv4 20, UDP 8, GENEVE 8, options 8 and inner Ethernet 14, so
    // the inner IP header starts at 72.
    const size_t geneve_inner_ip = 14 + 20 + 8 + 8 + 8 + 14;    // two option words
    frame_t arp = good({});
    // Only the ethertype becomes ARP's 0x0806; the IPv4 bytes stay behind it, so type 0 must
    // follow from the ethertype.
    arp[12] = 0x08;
    arp[13] = 0x06;
    const struct {
        const char *name;
        frame_t frame;
        // A tunnelled frame gets its inner packet's type with 0x40 added: 0x03 becomes 0x43 and
        // 0x28 becomes 0x68. The last two rows expect 0x01, not TCP's 0x03, because the packet is
        // a fragment or claims 0x7F68 bytes, far more than the frame holds.
        uint8_t type;
        uint8_t csum_flags;
    } cases[] = {
        {"IPv4 TCP", good({}), 0x03, 0},
        {"IPv4 TCP, bad TCP checksum", changed(good({}), 14 + 20 + 16, 0x99), 0x03, VORTA_RXQ_COMP_CSUM_TCP_BAD},
        {"IPv4 TCP, bad IP header checksum", changed(good({}), 14 + 10, 0x99), 0x03, VORTA_RXQ_COMP_CSUM_IP_BAD},
        {"IPv4 UDP, bad UDP checksum", changed(good({.proto = UDP}), 14 + 20 + 6, 0x99), 0x05,
         VORTA_RXQ_COMP_CSUM_UDP_BAD},
        {"IPv4 UDP without checksum", changed(changed(good({.proto = UDP}), 40, 0), 41, 0), 0x05, 0},
        {"IPv6 TCP", good({.v6 = true}), 0x18, 0},
        {"IPv6 UDP", good({.v6 = true, .proto = UDP}), 0x28, 0},
        {"IPv6 UDP without checksum", changed(changed(good({.v6 = true, .proto = UDP}), 60, 0), 61, 0), 0x28,
         VORTA_RXQ_COMP_CSUM_UDP_BAD},
        {"IPv4 TCP behind a tag", good({}, true), 0x03, 0},
        {"GENEVE, inner IPv4 TCP", tunnelled(tunnel_e::GENEVE, {}, 2), 0x43, 0},
        {"GENEVE, inner TCP checksum bad", changed(tunnelled(tunnel_e::GENEVE, {}, 2), geneve_inner_ip + 20 + 17, 1),
         0x43, VORTA_RXQ_COMP_CSUM_TCP_BAD},
        {"VXLAN, bad outer IP header checksum", changed(tunnelled(tunnel_e::VXLAN, {}), 14 + 10, 0x99), 0x43,
         VORTA_RXQ_COMP_CSUM_IP_BAD},
        {"VXLAN, inner IPv6 UDP", tunnelled(tunnel_e::VXLAN, {.v6 = true, .proto = UDP}), 0x68, 0},
        {"not IP", arp, 0, 0},
        {"IPv4 fragment", ipv4_changed(good({}), 6, 0x20), 0x01, 0},
        {"IP length beyond the frame", ipv4_changed(good({}), 2, 0x7F), 0x01, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pktengine::rx_view_s v = rx_view(c.frame.data(), c.frame.size(), 0, key);
        EXPECT_EQ(v.pkt_type, c.type);
        EXPECT_EQ(v.csum_flags, c.csum_flags);
        EXPECT_EQ(v.rss_hash, 0u);    // no type enabled
    }
}

TEST(RxView, TruncatedFramesAreReadOnlyAsFarAsTheyGo)
{
    // The frame has 192 bytes: 54 of outer headers up to the end of UDP's first 20 bytes are not
    // special, as the loop cuts at each length from 0 to 192.
    frame_t f = tunnelled(tunnel_e::GENEVE, {.v6 = true}, 1);
    for (size_t len = 0; len <= f.size(); ++len) {
        SCOPED_TRACE(len);
        frame_t cut(f.begin(), f.begin() + len);    // a read past it is a sanitizer report
        pktengine::rx_view_s v = rx_view(cut.data(), cut.size(), 0x3F, key);
        // The headers announce the full length, so even a frame one byte short must not get 0x58,
        // the type of a tunnelled IPv6 TCP packet. Which type a shorter frame gets instead is left
        // open.
        if (len == f.size())
            EXPECT_EQ(v.pkt_type, 0x58);
        else
            EXPECT_NE(v.pkt_type, 0x58);
    }
}

// The hash input of a frame, by the test's own offsets.
std::vector<uint8_t> hash_input(const frame_t &f, bool v6, bool ports)
{
    // These offsets hold for untagged frames. In IPv4 the addresses are bytes 26 to 33 and the
    // ports 34 to 37; in IPv6 they are 22 to 53 and 54 to 57.
    size_t addrs = 14 + (v6 ? 8 : 12), len = v6 ? 32 : 8;
    std::vector<uint8_t> in(f.begin() + addrs, f.begin() + addrs + len);
    if (ports)
        in.insert(in.end(), f.begin() + addrs + len, f.begin() + addrs + len + 4);
    return in;
}

TEST(RxView, RssHashFollowsTheEnabledTypes)
{
    enum class expect_e { NONE, ADDRS, PORTS };
    const struct {
        const char *name;
        frame_t frame;
        bool v6;
        uint16_t types;
        // ADDRS is expected where the IP type is enabled but the ports cannot be used, either
        // because the type for the packet's own protocol is off or because it is a fragment. The
        // VXLAN row takes the outer addresses and ports, although its packet type describes the
        // inner packet.
        expect_e hash;
    } cases[] = {
        {"IPv4 TCP, TCP type", good({}), false, pktengine::RSS_TYPE_IPV4_TCP, expect_e::PORTS},
        {"IPv4 TCP, IP type", good({}), false, pktengine::RSS_TYPE_IPV4 | pktengine::RSS_TYPE_IPV4_UDP,
         expect_e::ADDRS},
        {"IPv4 TCP, UDP type only", good({}), false, pktengine::RSS_TYPE_IPV4_UDP, expect_e::NONE},
        {"IPv4 TCP, IPv6 types", good({}), false, 0x38, expect_e::NONE},
        {"IPv4 UDP, UDP type", good({.proto = UDP}), false, pktengine::RSS_TYPE_IPV4_UDP, expect_e::PORTS},
        {"IPv6 TCP, TCP type", good({.v6 = true}), true, pktengine::RSS_TYPE_IPV6_TCP, expect_e::PORTS},
        {"IPv6 UDP, IP type", good({.v6 = true, .proto = UDP}), true, pktengine::RSS_TYPE_IPV6, expect_e::ADDRS},
        {"IPv4 fragment, all types", ipv4_changed(good({}), 6, 0x20), false, 0x3F, expect_e::ADDRS},
        {"VXLAN by its outer UDP", tunnelled(tunnel_e::VXLAN, {}), false, 0x3F, expect_e::PORTS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t expected = 0;
        if (c.hash != expect_e::NONE) {
            std::vector<uint8_t> in = hash_input(c.frame, c.v6, c.hash == expect_e::PORTS);
            // The expected value comes from the engine's own toeplitz, so this test checks which
            // bytes are hashed; the fixed values of the next test check the function itself.
            expected = pktengine::toeplitz(key, in.data(), in.size());
        }
        EXPECT_EQ(rx_view(c.frame.data(), c.frame.size(), c.types, key).rss_hash, expected);
    }
}

TEST(RxView, RssHashOfThePublishedTupleWithAndWithoutATag)
{
    packet_spec_s spec{.sport = 2794, .dport = 1766, .src4 = 0x420995BB, .dst4 = 0xA18E6450};
    // The tag shifts the addresses and ports by four bytes but must not enter the hash, so both
    // rounds expect the same two values, first with ports and then without.
    for (bool tagged : {false, true}) {
        frame_t f = good(spec, tagged);
        EXPECT_EQ(rx_view(f.data(), f.size(), pktengine::RSS_TYPE_IPV4_TCP, key).rss_hash, 0x51ccc178u);
        EXPECT_EQ(rx_view(f.data(), f.size(), pktengine::RSS_TYPE_IPV4, key).rss_hash, 0x323e8fc2u);
    }
}

TEST(VlanStrip, RemovesAnOuterTagOnly)
{
    frame_t f = good({}, true);
    uint16_t tci = 0;
    ASSERT_TRUE(pktengine::vlan_strip(&f, &tci));
    EXPECT_EQ(tci, 3);
    EXPECT_EQ(f, good({}));
    // The first call left an untagged frame, so a second one must refuse it and leave it
    // unchanged.
    EXPECT_FALSE(pktengine::vlan_strip(&f, &tci));
    EXPECT_EQ(f, good({}));
    frame_t short_tagged = good({}, true);
    // 17 bytes hold the addresses and the tag but only half of the ethertype after it, one byte
    // short of a full tagged header.
    short_tagged.resize(17);
    EXPECT_FALSE(pktengine::vlan_strip(&short_tagged, &tci));
}

}    // namespace
