/*
 * Checks the link manager's port table through its public calls: what an update changes, what is
 * refused, how optics alter the arguments, which ports count as linked uplinks, and how an
 * injected failure shows. Each test starts from a cleared table holding port 1, a 25G uplink that
 * is admin up without signal. Tests change a copy of the arguments and read the port back with
 * port_get, so they see the stored state and not their own copy.
 */
#include <gtest/gtest.h>

#include <functional>

#include "callrecord/callrecord.hpp"
#include "linkmgr/linkmgr.hpp"
#include "sdk/test/support.hpp"

// The port arguments are packed; the test macros would bind their fields.
using sdk::test::unpacked;

namespace {

using namespace sdk::linkmgr;

// Arguments that port_create accepts, so that when a test spoils one field, that field is what
// caused the refusal.
port_args_s
uplink_args (uint32_t port_num, port_type_t type = PORT_TYPE_ETH)
{
    port_args_s a{};
    a.port_num = port_num;
    a.port_type = type;
    a.port_speed = PORT_SPEED_25G;
    a.admin_state = a.user_admin_state = PORT_ADMIN_STATE_UP;
    a.auto_neg_enable = a.auto_neg_cfg = 1;
    a.num_lanes = 1;
    a.mtu = 1500;
    return a;
}

class LinkMgr : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The table lives as long as the process, so a port 1 from the test before would make
        // port_create fail.
        ports_clear();
        callrecord::reset();
        port_ = port_create(uplink_args(1));
        ASSERT_NE(port_, nullptr);
    }

    port_args_s current()
    {
        port_args_s a{};
        EXPECT_EQ(port_get(port_, &a), sdk::SDK_RET_OK);
        return a;
    }

    void *port_ = nullptr;
};

TEST_F(LinkMgr, PortGetReadsBackAPortUpdate)
{
    port_args_s a = current();
    a.port_speed = PORT_SPEED_100G;
    a.admin_state = a.user_admin_state = PORT_ADMIN_STATE_DOWN;
    a.fec_type = PORT_FEC_TYPE_RS;
    a.pause = 1;
    a.tx_pause_enable = 1;
    a.auto_neg_enable = a.auto_neg_cfg = 0;
    a.toggle_stats_reset = 1;
    a.num_lanes = 4;
    a.mtu = 9000;
    a.loopback_mode = 1;
    a.port_num = 7;                           // not the port's to change
    a.oper_status = PORT_OPER_STATUS_UP;      // read only
    ASSERT_EQ(port_update(port_, &a), sdk::SDK_RET_OK);

    port_args_s b = current();
    EXPECT_EQ(unpacked(b.port_num), 1u);
    EXPECT_EQ(unpacked(b.port_type), PORT_TYPE_ETH);
    EXPECT_EQ(unpacked(b.port_speed), PORT_SPEED_100G);
    EXPECT_EQ(unpacked(b.admin_state), PORT_ADMIN_STATE_DOWN);
    EXPECT_EQ(unpacked(b.user_admin_state), PORT_ADMIN_STATE_DOWN);
    EXPECT_EQ(unpacked(b.fec_type), PORT_FEC_TYPE_RS);
    EXPECT_EQ(unpacked(b.pause), 1u);
    EXPECT_EQ(unpacked(b.tx_pause_enable), 1);
    EXPECT_EQ(unpacked(b.rx_pause_enable), 0);
    EXPECT_EQ(unpacked(b.auto_neg_enable), 0);
    EXPECT_EQ(unpacked(b.toggle_stats_reset), 1);
    EXPECT_EQ(unpacked(b.num_lanes), 4u);
    EXPECT_EQ(unpacked(b.mtu), 9000u);
    EXPECT_EQ(unpacked(b.loopback_mode), 1u);
    // The caller's UP was overwritten: admin down without signal gives down.
    EXPECT_EQ(unpacked(b.oper_status), PORT_OPER_STATUS_DOWN);
    // The port is still filed under 1, so its handle is unchanged and 7 finds nothing.
    EXPECT_EQ(port_find(1), port_);
    EXPECT_EQ(port_find(7), nullptr);
}

TEST_F(LinkMgr, ArgumentsThePortCannotTakeAreRefusedAndChangeNothing)
{
    const struct {
        const char *name;
        std::function<void(port_args_s &)> spoil;
    } cases[] = {
        {"no speed", [](port_args_s &a) { a.port_speed = PORT_SPEED_NONE; }},
        {"speed code 8", [](port_args_s &a) { a.port_speed = static_cast<port_speed_t>(8); }},
        {"admin state 0", [](port_args_s &a) { a.admin_state = PORT_ADMIN_STATE_NONE; }},
        {"user admin state 3", [](port_args_s &a) { a.user_admin_state = static_cast<port_admin_state_t>(3); }},
        {"FEC type 3", [](port_args_s &a) { a.fec_type = static_cast<port_fec_type_t>(3); }},
        {"no lanes", [](port_args_s &a) { a.num_lanes = 0; }},
        {"5 lanes", [](port_args_s &a) { a.num_lanes = 5; }},
        {"MTU below the least", [](port_args_s &a) { a.mtu = PORT_MTU_MIN - 1; }},
        {"MTU above the most", [](port_args_s &a) { a.mtu = PORT_MTU_MAX + 1; }},
        {"transmit pause 2", [](port_args_s &a) { a.tx_pause_enable = 2; }},
    };
    for (const auto &c : cases) {
        port_args_s a = current();
        // A valid change beside the bad one, to show that a refused update stores nothing: the MTU
        // read back is still 1500.
        a.mtu = 2000;
        c.spoil(a);
        EXPECT_EQ(port_update(port_, &a), sdk::SDK_RET_INVALID_ARG) << c.name;
        EXPECT_EQ(unpacked(current().mtu), 1500u) << c.name;
        // Number 3 is free, so only the spoiled field can be the reason for the null.
        port_args_s fresh = uplink_args(3);
        c.spoil(fresh);
        EXPECT_EQ(port_create(fresh), nullptr) << c.name;
    }

    port_args_s a{};
    // An address that is no port. The zeroed arguments would be refused too, but port_update looks
    // for the port first and so returns ENTRY_NOT_FOUND.
    int not_a_port = 0;
    EXPECT_EQ(port_get(&not_a_port, &a), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(port_update(&not_a_port, &a), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(port_get(port_, nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(port_create(uplink_args(1)), nullptr);    // the number is taken
    EXPECT_EQ(port_create(uplink_args(0)), nullptr);
}

TEST_F(LinkMgr, OpticsTurnAutoNegotiationOffAndSetTheLanes)
{
    const struct {
        const char *name;
        xcvr_s xcvr;
        bool optics;
    } cases[] = {
        {"no transceiver", {XCVR_STATE_REMOVED, 0, CABLE_TYPE_NONE}, false},
        {"copper", {XCVR_STATE_SPROM_READ, 0x10, CABLE_TYPE_CU}, false},
        {"optics", {XCVR_STATE_SPROM_READ, 0x20, CABLE_TYPE_FIBER}, true},
        {"optics not yet read", {XCVR_STATE_PENDING, 0x20, CABLE_TYPE_FIBER}, false},
    };
    for (const auto &c : cases) {
        port_xcvr_set(port_, c.xcvr);
        // Read anew in each round; the call under test changes only this copy, so the stored port
        // keeps auto-negotiation on and 1 lane.
        port_args_s a = current();
        EXPECT_EQ(unpacked(a.xcvr_state), c.xcvr.state) << c.name;
        EXPECT_EQ(unpacked(a.xcvr_pid), c.xcvr.pid) << c.name;
        a.port_speed = PORT_SPEED_100G;
        port_args_set_by_xcvr_state(&a);
        EXPECT_EQ(unpacked(a.auto_neg_enable), c.optics ? 0 : 1) << c.name;
        // Without optics the lane count stays at 1 although the speed is now 100G, whose count is
        // 4.
        EXPECT_EQ(unpacked(a.num_lanes), c.optics ? 4u : 1u) << c.name;
    }
}

TEST_F(LinkMgr, UplinksWithLinkAreCounted)
{
    void *second = port_create(uplink_args(2));
    void *mgmt = port_create(uplink_args(9, PORT_TYPE_ETH_MGMT));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(mgmt, nullptr);
    EXPECT_EQ(num_uplinks_link_up(), 0u);    // no signal yet
    for (void *p : {port_, second, mgmt}) {
        port_signal_set(p, true);
    }
    EXPECT_EQ(num_uplinks_link_up(), 2u);    // the management port is no uplink
    EXPECT_EQ(unpacked(current().oper_status), PORT_OPER_STATUS_UP);

    port_args_s a = current();
    // The signal stays on, but admin down takes port 1 out of the count and leaves port 2.
    a.admin_state = a.user_admin_state = PORT_ADMIN_STATE_DOWN;
    ASSERT_EQ(port_update(port_, &a), sdk::SDK_RET_OK);
    EXPECT_EQ(num_uplinks_link_up(), 1u);
}

TEST_F(LinkMgr, AnInjectedFailureIsReturnedOnceAndChangesNothing)
{
    callrecord::log_start();
    callrecord::fail_next("port_update", sdk::SDK_RET_HW_PROGRAM_ERR);
    // This runs port_get first, but the failure was set for port_update by name and still waits
    // for it.
    port_args_s a = current();
    a.mtu = 9000;
    // The update's body does not run, so the MTU stays 1500; the same call then succeeds, as the
    // failure is used up.
    EXPECT_EQ(port_update(port_, &a), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(unpacked(current().mtu), 1500u);
    EXPECT_EQ(port_update(port_, &a), sdk::SDK_RET_OK);
    EXPECT_EQ(unpacked(current().mtu), 9000u);

    const auto log = callrecord::calls("port_update");
    ASSERT_EQ(log.size(), 2u);
    // The first port=1 comes from the handle, the second from the arguments; 3 and 2 are the
    // values of PORT_SPEED_25G and PORT_ADMIN_STATE_UP.
    EXPECT_NE(log[0].args.find("port=1 port=1 speed=3 admin=2"), std::string::npos) << log[0].args;
    EXPECT_NE(log[0].args.find("mtu=9000"), std::string::npos);
    EXPECT_EQ(log[0].result, sdk::SDK_RET_HW_PROGRAM_ERR);
}

}    // namespace
