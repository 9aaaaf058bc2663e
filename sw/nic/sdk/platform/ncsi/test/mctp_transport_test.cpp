#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "mctp/test_peer.hpp"
#include "sdk/platform/ncsi/mctp_transport.hpp"

namespace {

using sdk::platform::ncsi::mctp_transport;

TEST(MctpTransport, PaddingEndsMessagesOnFourBytes)
{
    struct {
        size_t len, pad;
    } const cases[] = {{5, 3}, {8, 0}};
    mctp_transport t("MCTP");
    for (const auto &c : cases) {
        size_t pad = 99;
        auto buf = static_cast<uint8_t *>(t.GetSendBuf(c.len, pad));
        EXPECT_EQ(pad, c.pad);
        EXPECT_EQ(1 + c.len + pad, 9u);
        free(buf - 1);
    }
}

TEST(MctpTransport, NoBusNoTransport)
{
    mctp_transport t("MCTP");
    EXPECT_EQ(t.Init(), -1);
    EXPECT_EQ(t.GetFd(), -1);
}

class MctpTransportOnBus : public ::testing::Test {
protected:
    // The NC-SI message type, then a 16-byte header whose first byte is tag.
    static std::vector<uint8_t> ncsi_message(uint8_t tag)
    {
        std::vector<uint8_t> msg(17, 0);
        msg[0] = 0x02;
        msg[1] = tag;
        return msg;
    }
    void SetUp() override
    {
        ASSERT_EQ(t_.Init(), 0);
        ASSERT_TRUE(peer_.accept_binding());
        ASSERT_GE(t_.GetFd(), 0);
    }
    ssize_t recv(void)
    {
        size_t hdr = 0;
        ssize_t n = t_.RecvPkt(buf_, sizeof(buf_), hdr);
        EXPECT_EQ(hdr, 1u);
        return n;
    }
    mctp_test::peer peer_;
    mctp_transport t_{"MCTP"};
    uint8_t buf_[64] = {};
};

TEST_F(MctpTransportOnBus, AnswersTheEndpointAndTagOfTheLastRequest)
{
    const std::vector<uint8_t> msg = ncsi_message(1);
    ASSERT_TRUE(peer_.send_frame({0, 0x1D, 3 | MCTP_TAG_OWNER, msg}));
    ASSERT_TRUE(peer_.send_frame({0, 0x2E, 6 | MCTP_TAG_OWNER, msg}));
    EXPECT_EQ(recv(), 17);
    EXPECT_EQ(memcmp(buf_, msg.data(), msg.size()), 0);
    EXPECT_EQ(recv(), 17);
    EXPECT_EQ(t_.peer_eid(), 0x2E);

    size_t pad = 0;
    auto out = static_cast<uint8_t *>(t_.GetSendBuf(3, pad));
    memcpy(out, "\x0a\x0b\x0c", 3);
    EXPECT_EQ(t_.SendPkt(out, 3 + pad), 5);
    auto frame = peer_.recv_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->dest, 0x2E);
    EXPECT_EQ(frame->tag, 6);    // a response: the owner flag is clear
    EXPECT_EQ(frame->message, (std::vector<uint8_t>{0x02, 0x0a, 0x0b, 0x0c, 0}));
}

// A read that completes no message reports none, so that the last packet is
// not handled twice; a message longer than the buffer, or without a whole
// NC-SI header after its type (none at all, from a header-only frame), is
// dropped.
TEST_F(MctpTransportOnBus, OnlyNewMessagesThatFitAreReceived)
{
    ASSERT_TRUE(peer_.send_frame({0, 0x1D, 1, ncsi_message(9)}));
    EXPECT_EQ(recv(), 17);
    EXPECT_EQ(recv(), 0);
    const std::vector<uint8_t> refused[] = {std::vector<uint8_t>(sizeof(buf_) + 1, 7),
                                            {},
                                            {0x02},
                                            std::vector<uint8_t>(16, 7)};
    for (const auto &msg : refused) {
        SCOPED_TRACE(msg.size());
        ASSERT_TRUE(peer_.send_frame({0, 0x2E, 2, msg}));
        EXPECT_EQ(recv(), 0);
        EXPECT_EQ(buf_[1], 9);
        EXPECT_EQ(t_.msg_tag(), 1);
        EXPECT_EQ(t_.peer_eid(), 0x1D);
    }
    EXPECT_EQ(t_.dropped(), std::size(refused));
}

}    // namespace
