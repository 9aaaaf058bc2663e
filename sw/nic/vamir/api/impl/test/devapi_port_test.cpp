// The device API's ports through the link-manager stand-in, the port
// arguments it builds from a configuration, the uplinks with link and the
// admin queue's quiesce.
#include <gtest/gtest.h>

#include <cstring>

#include "api/uplinks.hpp"
#include "callrecord/callrecord.hpp"
#include "devapi_fixture.hpp"
#include "if_fixture.hpp"
#include "linkmgr/linkmgr.hpp"

namespace {

using if_test::logged;
using if_test::UPLINK_IFINDEX;
using pipeline_test::PipelineTest;
using sdk::platform::port_config_s;
using sdk::platform::port_status_s;

// Each row fills the arguments with marker values (10G, 3 lanes, MTU 1500), converts one
// configuration into them and checks which markers were overwritten and which were left.
TEST(DevapiPortArgsTest, ConfigurationBecomesThePortsArguments)
{
    struct args_case_s {
        uint32_t speed;
        uint8_t an_enable;
        uint8_t state;
        sdk::sdk_ret_t ret;
        sdk::linkmgr::port_speed_t code;
        // The value 3 stands for no write at all: it is the marker put in num_lanes before the
        // call, and no row expects it as a computed lane count.
        uint32_t lanes;    // 3: as read
        sdk::linkmgr::port_admin_state_t admin;
    };
    using sdk::linkmgr::PORT_ADMIN_STATE_DOWN;
    using sdk::linkmgr::PORT_ADMIN_STATE_UP;
    // The two 100000 rows differ only in autonegotiation: without it the lane count becomes 4,
    // with it the count already in the arguments stays. The state column shows that 2 brings the
    // port up, while both 1 and 0 put it down.
    const args_case_s cases[] = {
        {100000, 0, 2, sdk::SDK_RET_OK, sdk::linkmgr::PORT_SPEED_100G, 4, PORT_ADMIN_STATE_UP},
        {100000, 1, 2, sdk::SDK_RET_OK, sdk::linkmgr::PORT_SPEED_100G, 3, PORT_ADMIN_STATE_UP},
        {50000, 0, 1, sdk::SDK_RET_OK, sdk::linkmgr::PORT_SPEED_50G, 2, PORT_ADMIN_STATE_DOWN},
        {40000, 0, 0, sdk::SDK_RET_OK, sdk::linkmgr::PORT_SPEED_40G, 4, PORT_ADMIN_STATE_DOWN},
        {25000, 0, 2, sdk::SDK_RET_OK, sdk::linkmgr::PORT_SPEED_25G, 1, PORT_ADMIN_STATE_UP},
        {1000, 0, 2, sdk::SDK_RET_OK, sdk::linkmgr::PORT_SPEED_1G, 1, PORT_ADMIN_STATE_UP},
        {200000, 0, 2, sdk::SDK_RET_OK, sdk::linkmgr::PORT_SPEED_200G, 4, PORT_ADMIN_STATE_UP},
        // Only the administrative state is written for a speed no port runs.
        {2500, 0, 2, sdk::SDK_RET_ERR, sdk::linkmgr::PORT_SPEED_10G, 3, PORT_ADMIN_STATE_UP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << " an " << int(c.an_enable));
        sdk::linkmgr::port_args_s args = {};
        args.port_speed = sdk::linkmgr::PORT_SPEED_10G;
        args.num_lanes = 3;
        args.mtu = 1500;
        // These fields are the same for every row. The pause type 0x21 splits into two halves: the
        // low digit 1 becomes pause, and the high digit 2 turns receive pause on and leaves
        // transmit pause off.
        port_config_s config = {.speed = c.speed, .mtu = 9000, .state = c.state,
                                .an_enable = c.an_enable, .fec_type = 2, .pause_type = 0x21,
                                .loopback_mode = 1, .stats_reset = 1};
        EXPECT_EQ(api::impl::devapi_impl::populate_port_args_(&args, &config), c.ret);
        EXPECT_EQ(args.port_speed, c.code);
        EXPECT_EQ(args.num_lanes, c.lanes);
        EXPECT_EQ(args.admin_state, c.admin);
        EXPECT_EQ(args.user_admin_state, c.admin);
        // A refused speed still gets its administrative state, checked above, but the MTU keeps
        // its marker 1500 instead of taking 9000. The remaining checks hold only for a conversion
        // that succeeded.
        if (c.ret != sdk::SDK_RET_OK) {
            EXPECT_EQ(args.mtu, 1500u);
            continue;
        }
        EXPECT_EQ(args.mtu, 9000u);
        EXPECT_EQ(args.fec_type, sdk::linkmgr::PORT_FEC_TYPE_RS);
        EXPECT_EQ(args.pause, 1u);
        EXPECT_EQ(args.tx_pause_enable, 0);
        EXPECT_EQ(args.rx_pause_enable, 1);
        EXPECT_EQ(args.auto_neg_enable, c.an_enable);
        EXPECT_EQ(args.auto_neg_cfg, c.an_enable);
        EXPECT_EQ(args.loopback_mode, 1u);
        EXPECT_EQ(args.toggle_stats_reset, 1);
    }
}

TEST_F(PipelineTest, DevapiPortConfigurationReadsBack)
{
    // An ASSERT that fails in here returns from the lambda only, so the steps that depend on it
    // are skipped.
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        // This is the same port that UPLINK_IFINDEX names to the device API, so a write through
        // the API can be checked directly at the link manager, and a signal set there shows in the
        // API's answers.
        void *port = sdk::linkmgr::port_find(1);
        ASSERT_NE(port, nullptr);

        port_config_s set = {.speed = 100000, .mtu = 9000, .state = 2, .an_enable = 0,
                             .fec_type = 2, .pause_type = 0x11, .loopback_mode = 0,
                             .stats_reset = 0};
        ASSERT_EQ(api->port_set_config(UPLINK_IFINDEX, &set), sdk::SDK_RET_OK);
        sdk::linkmgr::port_args_s args = {};
        ASSERT_EQ(sdk::linkmgr::port_get(port, &args), sdk::SDK_RET_OK);
        EXPECT_EQ(args.port_speed, sdk::linkmgr::PORT_SPEED_100G);
        EXPECT_EQ(args.num_lanes, 4u);

        port_config_s config = {};
        // The configuration applied above had 0 here, so the 7 still found after the read shows
        // that port_get_info does not write this field.
        config.stats_reset = 7;
        port_status_s status = {};
        ASSERT_EQ(api->port_get_info(UPLINK_IFINDEX, &config, &status), sdk::SDK_RET_OK);
        EXPECT_EQ(config.speed, 100000u);
        EXPECT_EQ(config.mtu, 9000u);
        EXPECT_EQ(config.state, 2);
        EXPECT_EQ(config.an_enable, 0);
        EXPECT_EQ(config.fec_type, 2);
        EXPECT_EQ(config.pause_type, 0x11);
        EXPECT_EQ(config.stats_reset, 7);
        EXPECT_EQ(status.id, UPLINK_IFINDEX);
        // No signal yet: down, and no running speed.
        EXPECT_EQ(status.status, 2);
        EXPECT_EQ(status.speed, 0u);

        // Starting from 9 makes the expected 0 a value the call must have stored.
        uint8_t count = 9;
        EXPECT_EQ(api->uplink_available_count(&count), sdk::SDK_RET_OK);
        EXPECT_EQ(count, 0);
        // The signal and the transceiver are set at the link manager, not through the API. The
        // same uplink then counts as available, its status goes from 2 to 1, and its running speed
        // goes from 0 to the configured 100000.
        sdk::linkmgr::port_signal_set(port, true);
        sdk::linkmgr::port_xcvr_set(port, {sdk::linkmgr::XCVR_STATE_SPROM_READ, 0x1234,
                                           sdk::linkmgr::CABLE_TYPE_CU});
        EXPECT_EQ(api->uplink_available_count(&count), sdk::SDK_RET_OK);
        EXPECT_EQ(count, 1);
        status = {};
        // Either output may be null: here only the status is asked for, and further down only the
        // configuration.
        ASSERT_EQ(api->port_get_info(UPLINK_IFINDEX, nullptr, &status), sdk::SDK_RET_OK);
        EXPECT_EQ(status.status, 1);
        EXPECT_EQ(status.speed, 100000u);
        EXPECT_EQ(status.fec_type, 2);
        EXPECT_EQ(status.xcvr.state, sdk::linkmgr::XCVR_STATE_SPROM_READ);
        EXPECT_EQ(status.xcvr.pid, 0x1234);

        // Down again by the configuration.
        set.state = 1;
        // The signal is still on, so the state 1 read back comes from the configuration and not
        // from a lost link.
        ASSERT_EQ(api->port_set_config(UPLINK_IFINDEX, &set), sdk::SDK_RET_OK);
        ASSERT_EQ(api->port_get_info(UPLINK_IFINDEX, &config, nullptr), sdk::SDK_RET_OK);
        EXPECT_EQ(config.state, 1);
    });
}

TEST_F(PipelineTest, DevapiPortFailuresLeaveThePortAsItWas)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        void *port = sdk::linkmgr::port_find(1);
        ASSERT_NE(port, nullptr);
        // The snapshot is taken before the first refused call, so the comparison at the end covers
        // all four of them.
        sdk::linkmgr::port_args_s before = {};
        ASSERT_EQ(sdk::linkmgr::port_get(port, &before), sdk::SDK_RET_OK);

        callrecord::log_start();
        port_config_s set = {.speed = 2500, .mtu = 9000, .state = 2, .an_enable = 0,
                             .fec_type = 0, .pause_type = 0, .loopback_mode = 0,
                             .stats_reset = 0};
        // The speed is refused while the arguments are being built, so port_update is not reached,
        // although the administrative state has by then been written to those arguments.
        EXPECT_EQ(api->port_set_config(UPLINK_IFINDEX, &set), sdk::SDK_RET_ERR);
        EXPECT_TRUE(callrecord::calls("port_update").empty());
        // The speed is still the bad 2500, yet the answer is INVALID_ARG and not ERR: an unknown
        // port is reported before the speed is looked at.
        EXPECT_EQ(api->port_set_config(0x40010009, &set), sdk::SDK_RET_INVALID_ARG);
        EXPECT_TRUE(logged("Port 0x40010009 not found"));

        // A valid speed is needed from here on, or the call would end before it reached
        // port_update.
        set.speed = 100000;
        // An error from port_update is handed to the caller unchanged.
        callrecord::fail_next("port_update", sdk::SDK_RET_INVALID_ARG);
        EXPECT_EQ(api->port_set_config(UPLINK_IFINDEX, &set), sdk::SDK_RET_INVALID_ARG);
        EXPECT_TRUE(logged("Failed to update port for ifidx 0x40010001"));
        // Setting a configuration reads the port first. A failure of that read comes back as the
        // general ERR, not as the ENTRY_NOT_FOUND that port_get gave.
        callrecord::fail_next("port_get", sdk::SDK_RET_ENTRY_NOT_FOUND);
        EXPECT_EQ(api->port_set_config(UPLINK_IFINDEX, &set), sdk::SDK_RET_ERR);
        sdk::linkmgr::port_args_s after = {};
        ASSERT_EQ(sdk::linkmgr::port_get(port, &after), sdk::SDK_RET_OK);
        // Comparing the whole record catches a change in any field, not just those the
        // configuration names.
        EXPECT_EQ(memcmp(&before, &after, sizeof(before)), 0);

        // An unreadable port leaves the caller's records alone.
        port_config_s config = {};
        config.mtu = 77;
        // The same unknown index that port_set_config answers with INVALID_ARG gives
        // ENTRY_NOT_FOUND here, so callers cannot test both for one code.
        EXPECT_EQ(api->port_get_info(0x40010009, &config, nullptr), sdk::SDK_RET_ENTRY_NOT_FOUND);
        EXPECT_EQ(config.mtu, 77u);
        EXPECT_TRUE(logged("Unable to get port info for Port 0x40010009"));
    });
}

// The device manager names a front-panel uplink by its port's Ethernet
// index; the API core finds the uplink over that port.
TEST_F(PipelineTest, DevapiReadsAFrontPanelPortByItsEthernetIndex)
{
    in_own_process([] {
        lif_test::bring_up();
        ASSERT_NE(devapi_test::uplink_port(), nullptr);
        // The uplink is created under its uplink index, while the reads below use the Ethernet
        // index of the same port. Only port 1 gets an uplink, which is why port 2 is not found.
        qdx_if_spec_s uplink = if_test::uplink_spec(api::fp_port_uplink_ifindex(1));
        ASSERT_EQ(api::if_create(&uplink), sdk::SDK_RET_OK);
        sdk::platform::devapi *api = devapi_init();
        ASSERT_NE(api, nullptr);

        port_config_s config = {};
        port_status_s status = {};
        ASSERT_EQ(api->port_get_info(api::fp_port_eth_ifindex(1), &config, &status),
                  sdk::SDK_RET_OK);
        // The status carries the index the caller asked with, not that of the uplink found over
        // the port.
        EXPECT_EQ(status.id, api::fp_port_eth_ifindex(1));
        EXPECT_EQ(config.mtu, 1500u);
        EXPECT_EQ(api->port_get_info(api::fp_port_eth_ifindex(2), &config, &status),
                  sdk::SDK_RET_ENTRY_NOT_FOUND)
            << "no uplink over port 2";
    });
}

TEST_F(PipelineTest, DevapiQuiescesTheLifsAdminQueue)
{
    in_own_process([] {
        sdk::platform::devapi *api = devapi_test::handle();
        ASSERT_NE(api, nullptr);
        sdk::platform::lif_info_s info = devapi_test::info_of({.id = 6, .type = 1});
        ASSERT_TRUE(devapi_test::created_lif(api, &info));
        // Both counts start at 9, so the 1 and the 0 expected below must have been written by the
        // call.
        uint32_t quiesced = 9, pending = 9;
        // The index is 0x10000 plus 6, the id given to the LIF created above.
        EXPECT_EQ(api->adminq_quiesce(0x10006, sdk::asic::pd::SCHED_GROUP_QUIESCE_START,
                                      &quiesced, &pending),
                  sdk::SDK_RET_OK);
        EXPECT_EQ(quiesced, 1u);
        EXPECT_EQ(pending, 0u);
    });
}

}    // namespace
