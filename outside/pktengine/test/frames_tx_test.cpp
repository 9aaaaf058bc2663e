// The transmit offloads: what leaves for the wire from the bytes, opcode and
// flags of a posted packet, checked field by field and with the test's own
// checksum.
#include <gtest/gtest.h>

#include "frame_builder.hpp"
#include "pktengine/frames.hpp"
#include "rareva/vorta_if.hpp"

namespace {

using namespace frames_test;
using pktengine::tx_frames;
using pktengine::tx_packet_s;

constexpr uint8_t CSUM_BOTH = VORTA_TXQ_DESC_FLAG_CSUM_L3 | VORTA_TXQ_DESC_FLAG_CSUM_L4;

// A refusal is recorded by EXPECT_TRUE but does not stop the test, so callers check the number of
// frames before they index the result.
std::vector<frame_t> sent(const tx_packet_s &pkt)
{
    std::vector<frame_t> out;
    EXPECT_TRUE(tx_frames(pkt, &out));
    return out;
}

// The three zeros are tag, header length and MSS. With no header length given, tx_frames has to
// find the headers from the bytes.
tx_packet_s csum_packet(uint8_t flags, frame_t bytes)
{
    return {VORTA_TXQ_DESC_OPCODE_CSUM_HW, flags, 0, 0, 0, std::move(bytes)};
}

tx_packet_s tso_packet(uint8_t flags, uint16_t hdr_len, uint16_t mss, frame_t bytes)
{
    // The start flag is added here, so callers pass just the extra flags. The cast is needed
    // because the OR yields an int, which braces would not narrow.
    return {VORTA_TXQ_DESC_OPCODE_TSO, uint8_t(flags | VORTA_TXQ_DESC_FLAG_TSO_SOT), 0, hdr_len, mss,
            std::move(bytes)};
}

TEST(TxFrames, OpcodeZeroSendsTheBytesAsTheyAre)
{
    // ip_packet leaves the checksums 0, so equality also shows that none was filled in.
    frame_t f = ethernet(false, ip_packet({}, counting(100)));
    EXPECT_EQ(sent({VORTA_TXQ_DESC_OPCODE_CSUM_NONE, 0, 0, 0, 0, f}), std::vector<frame_t>{f});
}

struct csum_case_s {
    const char *name;
    packet_spec_s spec;
    bool tagged;
    uint8_t flags;
};

TEST(TxFrames, ChecksumOffloadComputesTheRequestedChecksums)
{
    const csum_case_s cases[] = {
        {"IPv4 UDP", {.proto = UDP}, false, CSUM_BOTH},
        {"IPv6 TCP", {.v6 = true, .proto = TCP}, false, CSUM_BOTH},
        {"IPv6 UDP", {.v6 = true, .proto = UDP}, false, CSUM_BOTH},
        {"IPv4 TCP behind a tag", {.proto = TCP}, true, CSUM_BOTH},
        {"IPv4 TCP, L4 only", {.proto = TCP}, false, VORTA_TXQ_DESC_FLAG_CSUM_L4},
    };
    for (const csum_case_s &c : cases) {
        SCOPED_TRACE(c.name);
        // The odd payload length of 301 makes the last byte half a word, so the engine must pad it
        // with zero in its sum.
        frame_t in = ethernet(c.spec.v6, ip_packet(c.spec, counting(301)), c.tagged, 7);
        std::vector<frame_t> out = sent(csum_packet(c.flags, in));
        ASSERT_EQ(out.size(), 1u);
        layout_s l{c.tagged ? 18u : 14u, c.spec.v6, c.spec.proto};
        // The faults are taken before checksums_fill runs on the output below, which would hide a
        // wrong checksum.
        std::string faults = packet_faults(out[0], l);
        // An IPv4 header checksum not asked for is left as posted.
        bool l3 = c.spec.v6 || (c.flags & VORTA_TXQ_DESC_FLAG_CSUM_L3);
        // For the row that asks for L4 only, the header fault must appear and be the sole one,
        // which shows both that the header was left alone and that the TCP checksum is right.
        EXPECT_EQ(faults, l3 ? "" : "IPv4 header checksum; ");
        // Only the checksum fields changed.
        checksums_fill(&in, l);
        // With the checksums filled the same way in both frames, a difference that remains is a
        // byte the engine should not have touched.
        checksums_fill(&out[0], l);
        EXPECT_EQ(out[0], in);
    }
}

TEST(TxFrames, UdpChecksumThatComesOutZeroIsSentAsAllOnes)
{
    frame_t payload = counting(40);
    payload[38] = payload[39] = 0;
    layout_s l{14, false, UDP};
    frame_t probe = ethernet(false, ip_packet({.proto = UDP}, payload));
    checksums_fill(&probe, l);
    // The last payload word, 0 so far, set to the checksum makes the sum all
    // ones.
    uint16_t c = be16(probe, 14 + 20 + 6);
    // If the rest sums to 0x1234, c is 0xEDCB. With c as the last word the sum is 0xFFFF, and its
    // complement is 0. This works because the payload has an even length and its last two bytes
    // form one whole word.
    payload[38] = uint8_t(c >> 8);
    payload[39] = uint8_t(c);
    std::vector<frame_t> out = sent(csum_packet(CSUM_BOTH, ethernet(false, ip_packet({.proto = UDP}, payload))));
    ASSERT_EQ(out.size(), 1u);
    // This check is needed beside packet_faults, which accepts a UDP checksum of 0 over IPv4.
    EXPECT_EQ(be16(out[0], 14 + 20 + 6), 0xFFFF);
    EXPECT_EQ(packet_faults(out[0], l), "");
}

TEST(TxFrames, VlanInsertionPutsTheTagAfterTheAddresses)
{
    frame_t in = ethernet(false, ip_packet({}, counting(20)));
    // 0x2005 holds priority 1 in its top three bits and VLAN id 5 in its low twelve.
    std::vector<frame_t> out = sent({VORTA_TXQ_DESC_OPCODE_CSUM_NONE, VORTA_TXQ_DESC_FLAG_VLAN, 0x2005, 0, 0, in});
    ASSERT_EQ(out.size(), 1u);
    frame_t expected = ethernet(false, ip_packet({}, counting(20)), true, 0x2005);
    EXPECT_EQ(out[0], expected);
    uint16_t tci = be16(out[0], 14);
    EXPECT_EQ(tci >> 13, 1);        // priority
    EXPECT_EQ(tci & 0xFFF, 5);      // VLAN id
}

// The segments of a TSO packet: payloads that put together give the
// original, each behind the headers with its sequence number, IPv4 id and
// flags, each a packet a receiver accepts.
void expect_segments(const std::vector<frame_t> &segs, const frame_t &in, const layout_s &l, size_t hdr_len,
                     size_t mss, uint8_t tcp_flags)
{
    size_t tcp = l.l3 + (l.v6 ? 40 : 20);
    uint32_t seq = be32(in, tcp + 4);
    frame_t payload;
    for (size_t n = 0; n < segs.size(); ++n) {
        SCOPED_TRACE("segment " + std::to_string(n));
        const frame_t &s = segs[n];
        // It must stop the test here, since the copy below starts hdr_len bytes into the segment
        // and needs it to be longer than that.
        ASSERT_GT(s.size(), hdr_len);
        EXPECT_LE(s.size() - hdr_len, mss);
        // At this point payload holds what the earlier segments carried, so its size is this
        // segment's distance from the first sequence number. It must therefore grow only after
        // this check.
        EXPECT_EQ(be32(s, tcp + 4), seq + payload.size());
        if (!l.v6) {
            // The IPv4 id goes up by one per segment, and the cast lets it wrap at 16 bits.
            EXPECT_EQ(be16(s, l.l3 + 4), uint16_t(be16(in, l.l3 + 4) + n));
        }
        bool first = n == 0, last = n + 1 == segs.size();
        // FIN and PSH may stand only on the last segment and CWR only on the first. With all of
        // them posted, three segments carry ACK and CWR, then ACK, then ACK, FIN and PSH; a single
        // segment keeps them all.
        uint8_t flags = tcp_flags;
        if (!last)
            flags &= uint8_t(~(TCP_FIN | TCP_PSH));
        if (!first)
            flags &= uint8_t(~TCP_CWR);
        EXPECT_EQ(s[tcp + 13], flags);
        // No end is given, so the IP length must reach exactly to the segment's last byte, besides
        // the checksums being right.
        EXPECT_EQ(packet_faults(s, l), "");
        payload.insert(payload.end(), s.begin() + hdr_len, s.end());
    }
    EXPECT_EQ(payload, frame_t(in.begin() + hdr_len, in.end()));
}

struct tso_case_s {
    const char *name;
    bool v6;
    size_t total;    // bytes of the posted packet
    uint16_t mss;
    // This is the payload divided by the MSS, rounded up. For 64 KiB, 65536 less 54 leaves 65482
    // bytes: 45 full segments take 65160 and the 46th the last 322. A payload of 2000 with an MSS
    // of 1000 must give two, with no empty third.
    size_t segments;
};

TEST(TxFrames, TsoCutsThePayloadIntoMssSegments)
{
    const tso_case_s cases[] = {
        {"IPv4, 3000 bytes", false, 3000, 1448, 3},
        {"IPv6, 3000 bytes", true, 3000, 1448, 3},
        {"IPv4, 64 KiB", false, 65536, 1448, 46},
        {"one segment", false, 54 + 100, 1448, 1},
        {"payload a multiple of the MSS", false, 54 + 2 * 1000, 1000, 2},
    };
    // FIN, PSH and CWR are all set so that each rule in expect_segments has something to remove.
    const uint8_t tcp_flags = TCP_ACK | TCP_FIN | TCP_PSH | TCP_CWR;
    for (const tso_case_s &c : cases) {
        SCOPED_TRACE(c.name);
        size_t hdr_len = 14 + (c.v6 ? 40 : 20) + 20;
        frame_t in = ethernet(c.v6, ip_packet({.v6 = c.v6, .tcp_flags = tcp_flags}, counting(c.total - hdr_len)));
        // No checksum flag is passed, yet expect_segments demands right checksums: TSO has to
        // compute them by itself.
        std::vector<frame_t> out = sent(tso_packet(0, uint16_t(hdr_len), c.mss, in));
        EXPECT_EQ(out.size(), c.segments);
        expect_segments(out, in, {14, c.v6, TCP}, hdr_len, c.mss, tcp_flags);
    }
}

TEST(TxFrames, TsoOfThreeThousandBytesGivesTheDriversThreeSegments)
{
    frame_t in = ethernet(false, ip_packet({.seq = 0xFFFFF000, .tcp_flags = TCP_ACK | TCP_PSH}, counting(3000 - 54)));
    std::vector<frame_t> out = sent(tso_packet(VORTA_TXQ_DESC_FLAG_VLAN, 54, 1448, in));
    ASSERT_EQ(out.size(), 3u);
    // The payload is 3000 less 54 header bytes, 2946, which is two full segments of 1448 and a
    // rest of 50.
    const size_t sizes[] = {54 + 1448, 54 + 1448, 54 + 50};
    for (size_t n = 0; n < 3; ++n) {
        ASSERT_EQ(out[n].size(), sizes[n] + 4);    // with the inserted tag
        EXPECT_EQ(be16(out[n], 12), 0x8100);
        uint16_t tci = 0;
        // The tag has to go before expect_segments, whose layout puts the IP header at offset 14
        // and which compares against the untagged input.
        ASSERT_TRUE(pktengine::vlan_strip(&out[n], &tci));
    }
    expect_segments(out, in, {14, false, TCP}, 54, 1448, TCP_ACK | TCP_PSH);
    EXPECT_EQ(be32(out[2], 34 + 4), 0xFFFFF000u + 2896);    // the sequence number wraps
}

struct encap_case_s {
    const char *name;
    tunnel_e kind;
    // Keep this 0 in VXLAN rows: tunnel_payload ignores it there, but encap_frame still counts it
    // in the inner offset.
    unsigned geneve_opt_words;
    bool outer_v6;
    bool inner_v6;
};

// An encapsulated frame: outer Ethernet, IP, UDP (checksum 0) and tunnel
// header, the inner frame with a TCP packet of payload bytes.
frame_t encap_frame(const encap_case_s &c, size_t payload, layout_s *inner)
{
    // The inner checksums are left at 0, so right ones in the output can only come from the
    // engine.
    frame_t inner_frame = ethernet(c.inner_v6, ip_packet({.v6 = c.inner_v6, .tcp_flags = TCP_ACK | TCP_FIN}, counting(payload)));
    uint16_t port = c.kind == tunnel_e::VXLAN ? 4789 : 6081;
    frame_t f = ethernet(c.outer_v6, ip_packet({.v6 = c.outer_v6, .proto = UDP, .sport = 51000, .dport = port},
                                               tunnel_payload(c.kind, inner_frame, c.geneve_opt_words)));
    // The inner IP header follows the tunnel header and the inner Ethernet header. For GENEVE with
    // 3 option words over IPv4 that is 14 + 20 + 8 + 20 + 14, or 76.
    size_t tunnel_hdr = 8 + 4 * c.geneve_opt_words;
    *inner = {14 + (c.outer_v6 ? 40u : 20u) + 8 + tunnel_hdr + 14, c.inner_v6, TCP};
    return f;
}

// MalformedPacketsAreRefusedAndNothingIsAppended takes the first row and edits its outer IPv4
// length, so that row must keep an IPv4 outer header.
const encap_case_s encap_cases[] = {
    {"VXLAN, IPv4 in IPv4", tunnel_e::VXLAN, 0, false, false},
    {"GENEVE with options, IPv6 in IPv4", tunnel_e::GENEVE, 3, false, true},
    {"VXLAN, IPv4 in IPv6", tunnel_e::VXLAN, 0, true, false},
};

TEST(TxFrames, EncapsulatedTsoSegmentsTheInnerPacketAndFixesTheOuterHeaders)
{
    for (const encap_case_s &c : encap_cases) {
        SCOPED_TRACE(c.name);
        layout_s inner{};
        frame_t in = encap_frame(c, 4000, &inner);
        // The header length runs from the outer Ethernet header to the end of the inner TCP
        // header, 64 + 20 + 20 or 104 bytes in the first row; all of it is repeated in each
        // segment.
        size_t hdr_len = inner.l3 + (c.inner_v6 ? 40 : 20) + 20;
        std::vector<frame_t> out = sent(tso_packet(VORTA_TXQ_DESC_FLAG_ENCAP, uint16_t(hdr_len), 1400, in));
        // 4000 bytes at an MSS of 1400 give segments of 1400, 1400 and 1200.
        EXPECT_EQ(out.size(), 3u);
        expect_segments(out, in, inner, hdr_len, 1400, TCP_ACK | TCP_FIN);
        layout_s outer{14, c.outer_v6, UDP};
        for (const frame_t &s : out) {
            // The outer IP and UDP lengths must fit each segment, not the posted packet. Over IPv6
            // the outer UDP checksum must also be computed, although it was posted as 0.
            EXPECT_EQ(packet_faults(s, outer), "");
            // Over IPv4 the outer UDP checksum stays 0, as posted.
            if (!c.outer_v6) {
                EXPECT_EQ(be16(s, 14 + 20 + 6), 0);
            }
        }
    }
}

TEST(TxFrames, EncapsulatedChecksumOffloadComputesTheInnerChecksums)
{
    for (const encap_case_s &c : encap_cases) {
        SCOPED_TRACE(c.name);
        layout_s inner{};
        frame_t in = encap_frame(c, 500, &inner);
        std::vector<frame_t> out = sent(csum_packet(CSUM_BOTH | VORTA_TXQ_DESC_FLAG_ENCAP, in));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(packet_faults(out[0], inner), "");
        // The outer headers are checked as well: their IPv4 header checksum was posted as 0, and
        // over IPv6 so was a UDP checksum that may not stay 0.
        EXPECT_EQ(packet_faults(out[0], {14, c.outer_v6, UDP}), "");
    }
}

TEST(TxFrames, MalformedPacketsAreRefusedAndNothingIsAppended)
{
    frame_t tcp4 = ethernet(false, ip_packet({}, counting(3000)));
    frame_t arp = ethernet(false, counting(28));
    arp[12] = 0x08;
    arp[13] = 0x06;
    frame_t icmp = ethernet(false, ip_packet({.proto = UDP}, counting(20)));
    // Byte 9 of the IPv4 header is the protocol, and 1 is ICMP, for which the L4 offload has no
    // checksum to fill.
    icmp[14 + 9] = 1;
    frame_t long_ip = ethernet(false, ip_packet({.proto = UDP}, counting(20)));
    // The total length goes from 0x0030 to 0x0530, 1328 bytes in a frame of 62.
    long_ip[14 + 2] = 0x05;    // total length beyond the frame
    frame_t udp4 = ethernet(false, ip_packet({.proto = UDP}, counting(3000)));
    layout_s inner{};
    frame_t short_outer = encap_frame(encap_cases[0], 100, &inner);
    // The outer packet is 190 bytes, so the high length byte is already 0 and this one sets the
    // whole value. 24 leaves 4 bytes after the IP header, half a UDP header.
    short_outer[14 + 3] = 24;    // outer IPv4 total length short of its UDP header
    const struct {
        const char *name;
        // Each packet breaks one need of its opcode. The TSO rows count against 54 bytes of
        // headers: 40 ends inside them, and a frame of 50 bytes cannot hold them. In the last row
        // 40 header bytes and an MSS of 65535 exceed the 16-bit IPv4 length, and the 70000-byte
        // payload is long enough to fill such a segment.
        tx_packet_s pkt;
    } cases[] = {
        {"shorter than an Ethernet header", {VORTA_TXQ_DESC_OPCODE_CSUM_NONE, 0, 0, 0, 0, counting(13)}},
        {"partial checksum", {VORTA_TXQ_DESC_OPCODE_CSUM_PARTIAL, CSUM_BOTH, 0, 0, 0, tcp4}},
        {"unknown opcode", {5, 0, 0, 0, 0, tcp4}},
        {"checksum of a frame that is not IP", csum_packet(CSUM_BOTH, arp)},
        {"L4 checksum of ICMP", csum_packet(VORTA_TXQ_DESC_FLAG_CSUM_L4, icmp)},
        {"IP length beyond the frame", csum_packet(CSUM_BOTH, long_ip)},
        {"inner checksum of a frame without a tunnel", csum_packet(CSUM_BOTH | VORTA_TXQ_DESC_FLAG_ENCAP, tcp4)},
        {"inner checksum behind an outer packet cut short", csum_packet(CSUM_BOTH | VORTA_TXQ_DESC_FLAG_ENCAP, short_outer)},
        {"TSO with MSS 0", tso_packet(0, 54, 0, tcp4)},
        {"TSO header length beyond the bytes", tso_packet(0, 4000, 1448, ethernet(false, ip_packet({}, {})))},
        {"TSO header length short of the TCP header", tso_packet(0, 40, 1448, tcp4)},
        {"TSO of UDP", tso_packet(0, 42, 1448, udp4)},
        {"TSO of a frame too short for its TCP header", tso_packet(0, 54, 1448, frame_t(tcp4.begin(), tcp4.begin() + 50))},
        {"TSO segment longer than an IPv4 packet", tso_packet(0, 54, 65535, ethernet(false, ip_packet({}, counting(70000))))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The output starts with a frame in it, so a refusal that cleared the list would show as
        // well as one that added to it.
        const std::vector<frame_t> before{frame_t{1, 2, 3}};
        std::vector<frame_t> out = before;
        EXPECT_FALSE(tx_frames(c.pkt, &out));
        EXPECT_EQ(out, before);
    }
}

}    // namespace
