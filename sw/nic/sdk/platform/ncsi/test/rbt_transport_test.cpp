#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "sdk/platform/ncsi/rbt_transport.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

using sdk::platform::ncsi::rbt_transport;

TEST(RbtTransport, PaddingMakesSixtyByteFramesAndFourByteEnds)
{
    struct {
        size_t len, pad;
    } const cases[] = {{0, 46}, {10, 36}, {43, 3}, {44, 2}, {45, 3}, {46, 2}, {48, 0}, {100, 0}};
    rbt_transport t("RBT_lo", "lo");
    for (const auto &c : cases) {
        size_t pad = 99;
        auto buf = static_cast<uint8_t *>(t.GetSendBuf(c.len, pad));
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(pad, c.pad) << "len " << c.len;
        std::vector<uint8_t> zeros(14 + c.len + pad, 0);
        EXPECT_EQ(memcmp(buf - 14, zeros.data(), zeros.size()), 0) << "len " << c.len;
        free(buf - 14);
    }
}

TEST(RbtTransport, LongInterfaceNameIsCutInTheRequestOnly)
{
    rbt_transport t("RBT_abcdefghijklmnop", "abcdefghijklmnop");
    EXPECT_STREQ(t.ifname(), "abcdefghijklmno");
    EXPECT_EQ(t.name(), "RBT_abcdefghijklmnop");
}

// Unbound, a raw socket would take NC-SI frames from every interface: a
// transport whose interface cannot be found is not usable.
TEST(RbtTransport, UnknownInterfaceGivesNoSocket)
{
    sdk::test::trace_capture trace;
    rbt_transport t("RBT_nosuch0", "nosuch0");
    EXPECT_EQ(t.Init(), -1);
    EXPECT_EQ(t.GetFd(), -1);
    int probe = socket(AF_PACKET, SOCK_RAW, htons(0x88F8));
    if (probe >= 0) {
        close(probe);
        EXPECT_TRUE(trace.logged("SIOCGIFINDEX, ifr_name: nosuch0, err: No such device"));
    }
}

// A frame sent on the loopback interface comes back to the socket bound
// there, as the wire shows it.
TEST(RbtTransport, FrameOnTheWireHasHeaderAndZeroPadding)
{
    sdk::test::trace_capture trace;
    rbt_transport t("RBT_lo", "lo");
    int fd = t.Init();
    if (fd < 0) {
        GTEST_SKIP() << "raw packet sockets need CAP_NET_RAW";
    }
    size_t pad = 0;
    auto buf = static_cast<uint8_t *>(t.GetSendBuf(20, pad));
    memset(buf, 0xAB, 20);
    EXPECT_EQ(t.SendPkt(buf, 20 + pad), 60);
    EXPECT_TRUE(trace.logged("SendPkt: total ncsi_pkt_len: 46, total wire pkt len: 60"));

    pollfd p = {fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    uint8_t frame[128];
    size_t hdr = 0;
    ssize_t got = -1;
    // The loopback hands the sender its own frame once outgoing, once
    // incoming; either copy shows the wire.
    got = t.RecvPkt(frame, sizeof(frame), hdr);
    ASSERT_EQ(got, 60);
    EXPECT_EQ(hdr, 14u);
    const uint8_t head[14] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 2, 2, 2, 2, 2, 0x88, 0xF8};
    EXPECT_EQ(memcmp(frame, head, 14), 0);
    EXPECT_EQ(frame[14], 0xAB);
    EXPECT_EQ(frame[33], 0xAB);
    for (int i = 34; i < 60; i++) {
        EXPECT_EQ(frame[i], 0) << i;
    }
}

}    // namespace
