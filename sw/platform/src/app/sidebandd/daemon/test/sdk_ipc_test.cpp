/*
 * Tests both directions of sdk_ipc. For the outgoing one, the test thread subscribes to the
 * broadcast event, and seen() runs the loop so that on_ncsi_cfg collects the raw bytes to compare
 * with hand-built records. For port info, on_port_info is called directly with made-up replies,
 * and the call record shows what the engine was given. SetUp clears the collected records and
 * restarts the call record, so a test sees its own traffic.
 */
#include <ev.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "ipc/ipc.hpp"
#include "log_capture.hpp"
#include "port_info.hpp"
#include "sdk/test/support.hpp"
#include "sidebandd/sdk_ipc.hpp"

namespace {

using namespace sidebandd;
using bytes_t = std::vector<uint8_t>;

std::vector<bytes_t> g_seen;

// Copies the bytes, since the message may be gone by the time the test compares them.
void
on_ncsi_cfg (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    auto p = static_cast<const uint8_t *>(msg->data());
    g_seen.emplace_back(p, p + msg->length());
}

// The test thread is an IPC client subscribed to EVENT_ID_NCSI_CFG.
class IpcService : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static sdk::test::temp_dir run_dir("sidebandd-ipc");
        // Has to be set before the client is attached, so that the suite uses a directory of its
        // own.
        setenv("ZOVIPC_RUN_DIR", run_dir.path().c_str(), 1);
        loop_ = ev_loop_new(EVFLAG_AUTO);
        ASSERT_EQ(sdk::ipc::ipc_init_ev(200, loop_), sdk::SDK_RET_OK);
        sdk::ipc::subscribe(EVENT_ID_NCSI_CFG, on_ncsi_cfg, nullptr);
    }
    void SetUp() override
    {
        g_seen.clear();
        callrecord::log_start();
    }
    void TearDown() override { callrecord::reset(); }
    // Runs the loop once without blocking, so the requests must have been made before. The result
    // is everything since SetUp, not just what is new.
    std::vector<bytes_t> seen(void)
    {
        ev_run(loop_, EVRUN_NOWAIT);
        return g_seen;
    }
    // A zeroed record of that kind and operation, the payload's bytes set.
    static bytes_t record(uint32_t kind, uint32_t oper, std::vector<std::pair<size_t, uint8_t>> set)
    {
        bytes_t r(NCSI_IPC_MSG_LEN, 0);
        // Byte 0 is the event id, byte 8 the kind and byte 12 the operation. Only their lowest
        // bytes are written, which suffices for the small values used here.
        r[0] = 37;
        r[8] = kind;
        r[12] = oper;
        for (auto [at, value] : set) {
            r[at] = value;
        }
        return r;
    }
    static inline struct ev_loop *loop_;
    test::log_capture capture_;
    sdk_ipc ipc_;
};

TEST_F(IpcService, FilterRequestsBecomeTheirRecords)
{
    ipc_.SetVlanFilter({2, 1, 100, 1});
    ipc_.SetVlanFilter({2, 1, 100, 0});
    // Enable 1 lands at byte 32 and mode 2 at byte 33; channel 0 leaves its bytes zero. The
    // leading 9 appears nowhere in the record.
    ipc_.SetVlanMode({9, 0, 2, 1});
    sdk::platform::ncsi::mac_filter_req_t mac = {1, 0, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55}, {}, 1};
    ipc_.SetMacFilter(mac);
    ipc_.SetBcastFilter({0, 2, 0x0F});
    ipc_.SetMcastFilter({0, 1, 0x07, 0x0102});
    // In the order of the calls. Operation 0 adds, 1 updates and 2 deletes, so the first two
    // records differ in byte 12 alone. The MAC address starts with 00, which falls on byte 41 and
    // needs no entry.
    const std::vector<bytes_t> expected = {
        record(0, 0, {{32, 2}, {36, 100}, {40, 1}}),
        record(0, 2, {{32, 2}, {36, 100}, {40, 1}}),
        record(4, 1, {{32, 1}, {33, 2}}),
        record(1, 0, {{32, 1}, {36, 0x55}, {37, 0x44}, {38, 0x33}, {39, 0x22}, {40, 0x11}}),
        record(2, 1, {{32, 0x0F}, {36, 2}}),
        record(3, 1, {{32, 0x07}, {36, 0x02}, {37, 0x01}, {38, 1}}),
    };
    EXPECT_EQ(seen(), expected);
    EXPECT_TRUE(capture_.logged("create mac filter 00:11:22:33:44:55 channel 0"));
    EXPECT_TRUE(capture_.logged("mac_addr 0x1122334455"));
    EXPECT_TRUE(capture_.logged("vlan remove on ncsi channel 0x1, vlan_id 0x64"));
}

TEST_F(IpcService, ChannelStateFollowsTheTable)
{
    ipc_.EnableChannel({0, 1, 1});
    ipc_.EnableChannelTx({0, 1, 1});
    ipc_.ResetChannel({0, 1, 1});
    // Byte 35 is channel 1, and bytes 32 to 34 are transmit, receive and reset. The second record
    // repeats the receive enable from the first call; the third still carries both enables,
    // although the table is zero afterwards.
    const std::vector<bytes_t> expected = {
        record(5, 1, {{33, 1}, {35, 1}}),
        record(5, 1, {{32, 1}, {33, 1}, {35, 1}}),
        record(5, 1, {{32, 1}, {33, 1}, {34, 1}, {35, 1}}),
    };
    EXPECT_EQ(seen(), expected);
    EXPECT_EQ(channel_state(1).rx_en, 0);
    EXPECT_EQ(channel_state(1).tx_en, 0);
}

// The table holds three channels; a channel number from the wire beyond
// them is refused and sends nothing.
TEST_F(IpcService, ChannelsOutsideTheTableAreRefused)
{
    // 3 is the first number past the table. 0xFFFFFFFF would pass as -1 if the comparison were
    // signed.
    for (uint32_t channel : {3u, 31u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ipc_.EnableChannel({0, channel, 1}), -1);
        EXPECT_EQ(ipc_.EnableChannelTx({0, channel, 1}), -1);
        EXPECT_EQ(ipc_.ResetChannel({0, channel, 1}), -1);
    }
    EXPECT_TRUE(seen().empty());
    EXPECT_TRUE(capture_.logged("Invalid ncsi channel 3"));
}

TEST_F(IpcService, PortInfoIsAskedOfTheDeviceSideForPortsZeroAndOne)
{
    EXPECT_EQ(ipc_.RequestPortInfo(2), -1);
    EXPECT_TRUE(capture_.logged("Invalid port number 2"));
    EXPECT_TRUE(callrecord::calls("request").empty());

    // Nobody serves it here: the callback hears of no reply.
    EXPECT_EQ(ipc_.RequestPortInfo(1), 0);
    auto calls = callrecord::calls("request");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, "recipient 6 id 9 length 4");
    // Called for its effect: running the loop delivers the failure to on_port_info. The request
    // itself had returned 0.
    seen();
    EXPECT_TRUE(capture_.logged("Failed to get port info, status 39"));
    EXPECT_TRUE(callrecord::calls("populate_link_xcvr_info").empty());
}

// From a thread that is no IPC client the request cannot be sent: nothing is
// kept waiting for it.
TEST_F(IpcService, PortInfoThatCannotBeAskedIsRefused)
{
    int rc = 0;
    // The client was attached on the test thread, so this new thread has none. Joining before rc
    // is read makes the access free of a race.
    std::thread([&] { rc = ipc_.RequestPortInfo(0); }).join();
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(capture_.logged("Failed to ask for port info"));
}

// A reply as the device side writes it.
class reply_msg : public sdk::ipc::ipc_msg {
public:
    // The default length is that of a full reply. The fields at 43 and 47 are unaligned, hence
    // memcpy, and fields beyond a shorter length are left out so that truncated replies can be
    // built.
    reply_msg(uint32_t ifindex, uint32_t oper, uint32_t speed, uint8_t xcvr, size_t len = 348)
        : bytes_(len, 0)
    {
        auto put = [this](size_t at, uint32_t v) {
            if (at + 4 <= bytes_.size()) {
                memcpy(&bytes_[at], &v, 4);
            }
        };
        put(12, speed);
        put(43, ifindex);
        put(47, oper);
        if (bytes_.size() > 80) {
            bytes_[80] = xcvr;
        }
    }
    uint32_t code(void) const override { return 9; }
    const void *data(void) const override { return bytes_.data(); }
    size_t length(void) const override { return bytes_.size(); }
    uint32_t sender(void) const override { return 6; }

private:
    bytes_t bytes_;
};

TEST_F(IpcService, RepliesReachTheEngineDecoded)
{
    struct {
        uint32_t ifindex, oper, speed;
        uint8_t xcvr;
        const char *engine_got;
    } const cases[] = {
        {0x11020000, 1, 6, 0x11, "port 1 up 1 speed 13 flags 0 0 0 value 0 xcvr 3 data0 0x11"},
        {0x11010000, 0, 6, 0x0E, "port 0 up 0 speed 0 flags 0 0 0 value 0 xcvr 0 data0 0x0e"},
        {0x11010000, 1, 2, 0x03, "port 0 up 1 speed 8 flags 0 0 0 value 0 xcvr 1 data0 0x03"},
        {0x12345678, 1, 9, 0x0D, "port 0 up 1 speed 0 flags 0 0 0 value 0 xcvr 2 data0 0x0d"},
    };
    for (const auto &c : cases) {
        callrecord::log_start();
        on_port_info(std::make_shared<reply_msg>(c.ifindex, c.oper, c.speed, c.xcvr),
                     new port_info_reply_s{});
        auto calls = callrecord::calls("populate_link_xcvr_info");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, c.engine_got);
    }
    EXPECT_TRUE(capture_.logged("Invalid ifindex 305419896"));
}

// A reply shorter than the record is none.
TEST_F(IpcService, ShortReplyIsNoReply)
{
    // At 347 bytes, one short of the full record, the reply counts as a failure with the same
    // status 39 as a request nobody serves.
    on_port_info(std::make_shared<reply_msg>(0x11010000, 1, 6, 0x11, 347), new port_info_reply_s{});
    EXPECT_TRUE(callrecord::calls("populate_link_xcvr_info").empty());
    EXPECT_TRUE(capture_.logged("Failed to get port info, status 39"));
}

TEST(FeatureProfile, NamesOfTheEngine)
{
    const char *names[] = {"base", "base", "storage", "sriov", "virtualized", "proxy",
                           "developer", "base"};
    // The index is the profile number, so the list covers both numbers below the first name and
    // one past the last.
    for (uint32_t p = 0; p < std::size(names); p++) {
        EXPECT_STREQ(feature_profile_name(p), names[p]) << p;
    }
}

}    // namespace
