// The link manager tells the card of a port's link and transceiver
// changes with events 29 and 21.
#include <ev.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ipc/event_ids.hpp"
#include "ipc/ipc.hpp"
#include "linkmgr/linkmgr.hpp"
#include "linkmgr/port_signal.hpp"
#include "sdk/test/eventually.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace sdk::linkmgr;

struct event_s {
    uint32_t id;
    std::string payload;
};

uint32_t
u32_at (const std::string &p, size_t offset)
{
    // Copied with memcpy, since a string's bytes at this offset need not be aligned for a
    // uint32_t.
    uint32_t v = 0;
    memcpy(&v, p.data() + offset, sizeof(v));
    return v;
}

// Port 5, admin up at 100G but without signal, with both events subscribed on an event loop that
// turns only inside delivered().
class LinkEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("ZOVIPC_RUN_DIR", (dir_.path() + "/ipc").c_str(), 1);
        loop_ = ev_loop_new(0);
        ASSERT_EQ(sdk::ipc::ipc_init_ev(300, loop_), sdk::SDK_RET_OK);
        for (uint32_t id : {sdk::ipc::EVENT_ID_PORT_STATUS, sdk::ipc::EVENT_ID_XCVR_STATUS}) {
            ASSERT_EQ(sdk::ipc::subscribe(id, keep, &events_), sdk::SDK_RET_OK);
        }
        // Port 5 may be left from an earlier test, and port_create refuses a number in use.
        ports_clear();
        port_args_s a{};
        a.port_num = 5;
        a.port_type = PORT_TYPE_ETH;
        a.port_speed = PORT_SPEED_100G;
        a.admin_state = a.user_admin_state = PORT_ADMIN_STATE_UP;
        a.fec_type = PORT_FEC_TYPE_RS;
        a.num_lanes = 4;
        a.mtu = 1500;
        port_ = port_create(a);
        ASSERT_NE(port_, nullptr);
    }
    void TearDown() override
    {
        // The ipc goes before the loop it was started on; clearing the ports also resets port 5's
        // signal word.
        sdk::ipc::ipc_exit();
        ev_loop_destroy(loop_);
        ports_clear();
    }
    // Copies the payload, so a test can look at it after the message is released.
    static void keep(sdk::ipc::ipc_msg_ptr msg, const void *ctx)
    {
        auto *events = static_cast<std::vector<event_s> *>(const_cast<void *>(ctx));
        events->push_back({msg->code(), std::string(static_cast<const char *>(msg->data()),
                                                    msg->length())});
    }
    // The events delivered so far.
    std::vector<event_s> delivered(void)
    {
        // A single non-blocking pass handles only what is ready at that moment, so several are
        // made; the fixed count lets the call return when nothing comes.
        for (int i = 0; i < 20; i++) {
            ev_run(loop_, EVRUN_NOWAIT);
        }
        // Empties events_, so the next call returns only newer events.
        return std::exchange(events_, {});
    }

    sdk::test::temp_dir dir_{"link_events"};
    struct ev_loop *loop_ = nullptr;
    std::vector<event_s> events_;
    void *port_ = nullptr;
};

TEST_F(LinkEvents, LinkUpAndDownAreBroadcastOnceEach)
{
    port_signal_set(port_, true);
    port_signal_set(port_, true);    // no change, no event
    auto up = delivered();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].id, sdk::ipc::EVENT_ID_PORT_STATUS);
    // Six 4-byte fields; the port number is the third, at offset 8.
    ASSERT_EQ(up[0].payload.size(), 24u);
    EXPECT_EQ(u32_at(up[0].payload, 8), 5u) << "the port";
    EXPECT_EQ(u32_at(up[0].payload, 12), LINK_EVENT_UP);
    EXPECT_EQ(u32_at(up[0].payload, 16), uint32_t(PORT_SPEED_100G));
    EXPECT_EQ(u32_at(up[0].payload, 20), uint32_t(PORT_FEC_TYPE_RS));

    port_args_s a{};
    ASSERT_EQ(port_get(port_, &a), sdk::SDK_RET_OK);
    // Signal stays on: admin down alone takes the link down. The arguments come from port_get
    // because port_update replaces nearly the whole set.
    a.admin_state = PORT_ADMIN_STATE_DOWN;
    ASSERT_EQ(port_update(port_, &a), sdk::SDK_RET_OK);
    auto down = delivered();
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(u32_at(down[0].payload, 12), LINK_EVENT_DOWN);
}

// Another process gives the port light by writing the port's word in the
// card image, and takes it away again: the link manager's timer raises the
// link events.
TEST_F(LinkEvents, SignalWordWrittenByAnotherProcessRaisesTheLinkEvents)
{
    // Up first, as the port starts without signal and writing false would change nothing.
    for (bool signal : {true, false}) {
        SCOPED_TRACE(signal);
        // The child writes only the shared word; this process's port_s still has the old signal
        // until the poller compares the two.
        ASSERT_EQ(sdk::test::in_child([signal] { return port_signal_write(5, signal) ? 0 : 1; }), 0);
        std::vector<event_s> seen;
        ASSERT_TRUE(sdk::test::eventually([&] {
            for (auto &e : delivered()) {
                seen.push_back(e);
            }
            return !seen.empty();
        }));
        // One event per change: after the poll that found it, word and port agree again.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(u32_at(seen[0].payload, 8), 5u);
        EXPECT_EQ(u32_at(seen[0].payload, 12), signal ? LINK_EVENT_UP : LINK_EVENT_DOWN);
        port_args_s a{};
        // The port is updated before the event is broadcast, so port_get already shows the new
        // state.
        ASSERT_EQ(port_get(port_, &a), sdk::SDK_RET_OK);
        EXPECT_EQ(a.oper_status, signal ? PORT_OPER_STATUS_UP : PORT_OPER_STATUS_DOWN);
    }
}

// The in-process setter keeps the word current, and forgetting the ports
// takes their light away; port numbers without a word are refused.
TEST_F(LinkEvents, SignalWordFollowsTheSetterAndThePorts)
{
    bool word = false;
    port_signal_set(port_, true);
    ASSERT_TRUE(port_signal_read(5, &word));
    EXPECT_TRUE(word);
    ports_clear();
    ASSERT_TRUE(port_signal_read(5, &word));
    EXPECT_FALSE(word);
    // The numbers just outside the valid range on either side.
    for (uint32_t port_num : {0u, PORT_SIGNAL_PORTS}) {
        SCOPED_TRACE(port_num);
        EXPECT_FALSE(port_signal_write(port_num, true));
        EXPECT_FALSE(port_signal_read(port_num, &word));
    }
}

TEST_F(LinkEvents, TransceiverChangesAreBroadcast)
{
    port_xcvr_set(port_, {XCVR_STATE_SPROM_READ, 0x42, CABLE_TYPE_FIBER});
    auto ev = delivered();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].id, sdk::ipc::EVENT_ID_XCVR_STATUS);
    // sprom starts at offset 36 and takes 256 bytes: 36 + 256 = 292.
    ASSERT_EQ(ev[0].payload.size(), 292u);
    EXPECT_EQ(u32_at(ev[0].payload, 8), 5u);
    EXPECT_EQ(u32_at(ev[0].payload, 16), uint32_t(XCVR_STATE_SPROM_READ));
    EXPECT_EQ(u32_at(ev[0].payload, 20), 0x42u);
    EXPECT_EQ(u32_at(ev[0].payload, 24), uint32_t(CABLE_TYPE_FIBER));
}

}    // namespace
