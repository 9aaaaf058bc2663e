// The device API handle as the device manager takes it, on a pipeline
// brought up on the simulated card, and LIF descriptions to give it.
#pragma once

#include <gtest/gtest.h>

#include "api/devapi_init.hpp"
#include "api/impl/devapi_impl.hpp"
#include "api/if_api.hpp"
#include "if_fixture.hpp"
#include "linkmgr/linkmgr.hpp"
#include "sdk/platform/devapi/devapi.hpp"

namespace devapi_test {

// The link manager's port 1, 25G and up, behind the first uplink.
inline void *
uplink_port (void)
{
    sdk::linkmgr::port_args_s args = {};
    args.port_num = 1;
    args.port_type = sdk::linkmgr::PORT_TYPE_ETH;
    args.port_speed = sdk::linkmgr::PORT_SPEED_25G;
    args.admin_state = args.user_admin_state = sdk::linkmgr::PORT_ADMIN_STATE_UP;
    args.auto_neg_enable = args.auto_neg_cfg = 1;
    args.num_lanes = 1;
    args.mtu = 1500;
    return sdk::linkmgr::port_create(args);
}

// The device API over a pipeline with its first uplink; null, after a
// failed check, when the pipeline gives no handle.
inline sdk::platform::devapi *
handle (void)
{
    lif_test::bring_up();
    EXPECT_NE(uplink_port(), nullptr);
    qdx_if_spec_s uplink = if_test::uplink_spec();
    EXPECT_EQ(api::if_create(&uplink), sdk::SDK_RET_OK);
    sdk::platform::devapi *api = devapi_init();
    EXPECT_NE(api, nullptr);
    return api;
}

// A description as the device manager gives it: pinned to the first
// uplink, with one queue type of 8 queues for the transmit scheduler.
inline sdk::platform::lif_info_s
info_of (const lif_test::lif_args_s &a)
{
    sdk::platform::lif_info_s info = lif_test::info_of(a);
    info.pinned_uplink_port_num = if_test::PORT_IFINDEX;
    info.queue_info[0].size = 1;
    info.queue_info[0].entries = 3;
    return info;
}

// A LIF created and initialised through the handle; false after a failed
// check.
inline bool
created_lif (sdk::platform::devapi *api, sdk::platform::lif_info_s *info)
{
    EXPECT_EQ(api->lif_create(info), sdk::SDK_RET_OK);
    EXPECT_EQ(api->lif_init(info), sdk::SDK_RET_OK);
    return !::testing::Test::HasFailure();
}

inline api::impl::vamir_lif_impl *
lif_of (uint16_t id)
{
    return dynamic_cast<api::impl::vamir_lif_impl *>(api::impl::lif_impl_db()->find(id));
}

}    // namespace devapi_test
