/*
 * Runs the MCTP context and the I2C binding against a peer in the same process, over a real socket
 * below the card root. A frame that the peer sends waits in the socket until the test calls
 * mctp_i2c_read, which passes it through the context to on_rx; the tests then look at what that
 * recorded. The other tests cover a peer that goes away and a bus that nobody serves.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "mctp/i2c.hpp"
#include "mctp/test_peer.hpp"

namespace {

struct received_s {
    mctp_eid_t src = 0;
    uint8_t tag = 0;
    std::vector<uint8_t> message;
    int count = 0;
};

// Copies the message, since msg is valid during the call only; count tells one delivery from
// several.
void
on_rx (mctp_eid_t src, void *data, void *msg, size_t len, uint8_t tag)
{
    auto r = static_cast<received_s *>(data);
    auto bytes = static_cast<uint8_t *>(msg);
    r->src = src;
    r->tag = tag;
    r->message.assign(bytes, bytes + len);
    r->count++;
}

// peer_ is a member, so it listens before SetUp opens the bus. TearDown runs even when an
// assertion stops SetUp, and the null initial pointers are then harmless to both free functions.
class McTp : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer_.listening());
        ctx_ = mctp_init();
        bus_ = mctp_i2c_init();
        ASSERT_EQ(mctp_i2c_open_path(bus_, "/dev/ncsi"), 0);
        ASSERT_TRUE(peer_.accept_binding());
        ASSERT_EQ(mctp_register_bus(ctx_, mctp_binding_i2c_core(bus_), 8), 0);
        mctp_set_rx_all(ctx_, on_rx, &got_);
    }
    void TearDown() override
    {
        // The bus goes first because it holds a pointer to the context.
        mctp_i2c_free(bus_);
        mctp_destroy(ctx_);
    }
    mctp_test::peer peer_;
    mctp *ctx_ = nullptr;
    mctp_binding_i2c *bus_ = nullptr;
    received_s got_;
};

TEST_F(McTp, RequestInAndResponseOutCarryEndpointsAndTag)
{
    ASSERT_TRUE(peer_.send_frame({8, 0x1D, 5 | MCTP_TAG_OWNER, {0x02, 0xAA, 0xBB}}));
    // Reading must not make the binding send anything by itself.
    ASSERT_TRUE(peer_.recv_frame(0) == std::nullopt);
    ASSERT_EQ(mctp_i2c_read(bus_), 0);
    EXPECT_EQ(got_.count, 1);
    EXPECT_EQ(got_.src, 0x1D);
    EXPECT_EQ(got_.tag, 5 | MCTP_TAG_OWNER);
    EXPECT_EQ(got_.message, (std::vector<uint8_t>{0x02, 0xAA, 0xBB}));

    const uint8_t answer[] = {0x02, 0x01};
    // The response repeats tag 5 with the owner flag cleared.
    ASSERT_EQ(mctp_message_tx(ctx_, 0x1D, answer, sizeof(answer), 5), 0);
    auto frame = peer_.recv_frame();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->dest, 0x1D);
    EXPECT_EQ(frame->src, 8);
    EXPECT_EQ(frame->tag, 5);
    EXPECT_EQ(frame->message, (std::vector<uint8_t>{0x02, 0x01}));
}

TEST_F(McTp, OnlyMessagesForThisEndpointReachTheCallback)
{
    const std::vector<uint8_t> msg = {0x02};
    ASSERT_TRUE(peer_.send_frame({9, 0x1D, 0, msg}));                    // another endpoint
    ASSERT_TRUE(peer_.send_raw("\x08\x1D", 2));                           // no whole header
    // 3 + 4096 + 1 = 4100 bytes, each 8, so the destination is this endpoint and the length alone
    // gets the frame dropped.
    std::vector<uint8_t> too_long(mctp_frame::k_header_len + MCTP_MAX_MESSAGE + 1, 8);
    ASSERT_TRUE(peer_.send_raw(too_long.data(), too_long.size()));
    ASSERT_TRUE(peer_.send_frame({MCTP_EID_BROADCAST, 0x1D, 1, msg}));
    // Four packets need four reads; a dropped one still returns 0.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(mctp_i2c_read(bus_), 0);
    }
    EXPECT_EQ(got_.count, 1);
    EXPECT_EQ(got_.tag, 1);
    EXPECT_EQ(mctp_i2c_read(bus_), 0);    // nothing waits
    EXPECT_EQ(got_.count, 1);
}

TEST(McTpClosed, BusWhosePeerWentAwayGoesQuiet)
{
    auto peer = std::make_unique<mctp_test::peer>();
    mctp *ctx = mctp_init();
    mctp_binding_i2c *bus = mctp_i2c_init();
    ASSERT_EQ(mctp_i2c_open_path(bus, "/dev/ncsi"), 0);
    ASSERT_TRUE(peer->accept_binding());
    mctp_register_bus(ctx, mctp_binding_i2c_core(bus), 8);
    peer.reset();
    // The close is reported once, and the same descriptor number then refers to a silent socket.
    EXPECT_EQ(mctp_i2c_read(bus), -1);
    pollfd p = {mctp_i2c_get_fd(bus), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    // The replacement socket has no data, which counts as a bus in order.
    EXPECT_EQ(mctp_i2c_read(bus), 0);
    mctp_i2c_free(bus);
    mctp_destroy(ctx);
}

TEST(McTpOpen, NoBusNoBinding)
{
    mctp_binding_i2c *bus = mctp_i2c_init();
    // Nobody listens at the path, so connect fails and the descriptor stays -1.
    EXPECT_EQ(mctp_i2c_open_path(bus, "/dev/ncsi"), -1);
    EXPECT_EQ(mctp_i2c_get_fd(bus), -1);
    EXPECT_EQ(mctp_i2c_read(bus), -1);
    mctp_i2c_free(bus);
}

}    // namespace
