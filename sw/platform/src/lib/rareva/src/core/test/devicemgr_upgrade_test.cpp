// The device manager's side of an upgrade: event names, the two
// dispatchers, the wait state and the compatibility check.
#include <gtest/gtest.h>

#include "upgrade/test/upg_fixture.hpp"

namespace devemu_test {
namespace {

TEST(UpgradeNames, EventsAndStates)
{
    EXPECT_STREQ(DeviceManager::upgrade_event_to_str(UPG_EVENT_QUIESCE), "UPG_EVENT_QUIESCE");
    EXPECT_STREQ(DeviceManager::upgrade_event_to_str(UPG_EVENT_SYNC), "UPG_EVENT_SYNC");
    EXPECT_STREQ(DeviceManager::upgrade_event_to_str(UPG_EVENT_CLEANUP), "UPG_EVENT_CLEANUP");
    // A value without a name gives the text "invalid" and not a null pointer, so the result can go
    // straight into a log line.
    EXPECT_STREQ(DeviceManager::upgrade_event_to_str(UpgradeEvent(11)), "invalid");
    EXPECT_STREQ(DeviceManager::upg_state_to_str(0), "UNKNOWN_STATE");
    EXPECT_STREQ(DeviceManager::upg_state_to_str(3), "DEVICES_RESET_STATE");
    // State 0 has a name of its own; 4 is the first value past the last state.
    EXPECT_STREQ(DeviceManager::upg_state_to_str(4), "invalid");
}

TEST_F(UpgradeTest, DeviceResetBeforeQuiescedIsRefusedAndTheDevicesAreNotTold)
{
    // The handler checks the state before it signals the devices, so the refused event is absent
    // from the recorded list. The same event passes once the state is DEVICES_QUIESCED.
    dm_->upg_state = UPG_STATE_DEVICES_ACTIVE;
    EXPECT_EQ(dm_->GracefulUpgHandler(UPG_EVENT_DEVICE_RESET), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("Invalid event UPG_EVENT_DEVICE_RESET in state DEVICES_ACTIVE_STATE"), 1u);
    EXPECT_EQ(log_.count("UPG_EVENT_DEVICE_RESET failed with err: 44"), 1u);
    EXPECT_TRUE(graceful_events_.events.empty());

    dm_->upg_state = UPG_STATE_DEVICES_QUIESCED;
    EXPECT_EQ(dm_->GracefulUpgHandler(UPG_EVENT_DEVICE_RESET), sdk::SDK_RET_OK);
    EXPECT_EQ(graceful_events_.events, std::vector<UpgradeEvent>{UPG_EVENT_DEVICE_RESET});
}

TEST_F(UpgradeTest, DispatchersGiveTheDevicesResult)
{
    // The graceful dispatcher hands back the very code the devices gave, and logs it as a number.
    graceful_events_.fail_event = UPG_EVENT_QUIESCE;
    graceful_events_.fail_ret = sdk::SDK_RET_HW_PROGRAM_ERR;
    EXPECT_EQ(dm_->GracefulUpgHandler(UPG_EVENT_QUIESCE), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(log_.count("UPG_EVENT_QUIESCE failed with err: " +
                         std::to_string(int(sdk::SDK_RET_HW_PROGRAM_ERR))),
              1u);
    // A failure is not remembered: the next event is dispatched as usual.
    EXPECT_EQ(dm_->GracefulUpgHandler(UPG_EVENT_CLEANUP), sdk::SDK_RET_OK);

    hitless_events_.fail_event = UPG_EVENT_SYNC;
    // No fail_ret is set for this side; the failure comes back as SDK_RET_ERR, which the log shows
    // as 44.
    EXPECT_EQ(dm_->HitlessUpgHandler(UPG_EVENT_SYNC), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("UPG_EVENT_SYNC failed with err: 44"), 1u);
    EXPECT_EQ(dm_->HitlessUpgHandler(UPG_EVENT_DISABLEQ), sdk::SDK_RET_OK);
    // The event that failed is in the list too, since it had reached the devices before its result
    // was known.
    EXPECT_EQ(hitless_events_.events,
              (std::vector<UpgradeEvent>{UPG_EVENT_SYNC, UPG_EVENT_DISABLEQ}));
}

TEST_F(UpgradeTest, ServiceEventsStopAndStartTheHeartbeatAndReachTheDevices)
{
    // Started first, so that the service stop has a running timer to stop and ev_is_active reads
    // an initialised watcher.
    dm_->HeartbeatStart();
    EXPECT_EQ(dm_->HitlessUpgHandler(UPG_EVENT_SERVICE_STOP), sdk::SDK_RET_OK);
    EXPECT_FALSE(ev_is_active(&dm_->hb_timer));
    EXPECT_EQ(dm_->HitlessUpgHandler(UPG_EVENT_SERVICE_START), sdk::SDK_RET_OK);
    EXPECT_TRUE(ev_is_active(&dm_->hb_timer));
    EXPECT_EQ(hitless_events_.events,
              (std::vector<UpgradeEvent>{UPG_EVENT_SERVICE_STOP, UPG_EVENT_SERVICE_START}));
    // The service start left the watchers active, so they are taken off the loop before the
    // fixture ends.
    dm_->HeartbeatStop();
}

TEST_F(UpgradeTest, WaitStateTakesOneStepPerCall)
{
    DataPathDevice *a = add_device("a");
    DataPathDevice *b = add_device("b");
    // Were this device asked, its false would hold the state at DEVICES_ACTIVE; the steps further
    // down show that it does not.
    add_device("ftl", FTL)->quiesced = false;    // not asked

    // The unknown state has no next step: the call logs it and gives it back unchanged.
    EXPECT_EQ(dm_->GetUpgradeState(), uint32_t(UPG_STATE_UNKNOWN));
    EXPECT_EQ(log_.count("Unsupported upgrade state 0"), 1u);

    dm_->upg_state = UPG_STATE_DEVICES_ACTIVE;
    // One of the two is not enough: the state moves on only when b has quiesced as well.
    a->quiesced = true;
    EXPECT_EQ(dm_->GetUpgradeState(), uint32_t(UPG_STATE_DEVICES_ACTIVE));
    EXPECT_EQ(b->asked, 1) << "every device is asked";
    // Quiesced and reset at once: still one step per call.
    b->quiesced = a->reset = b->reset = true;
    EXPECT_EQ(dm_->GetUpgradeState(), uint32_t(UPG_STATE_DEVICES_QUIESCED));
    EXPECT_EQ(dm_->GetUpgradeState(), uint32_t(UPG_STATE_DEVICES_RESET));
    // DEVICES_RESET is the last step, so asking again changes nothing.
    EXPECT_EQ(dm_->GetUpgradeState(), uint32_t(UPG_STATE_DEVICES_RESET));
}

TEST_F(UpgradeTest, CompatCheckRefusesAPassThroughDevice)
{
    add_device("ftl0", FTL);
    add_device("nvme0", NVME);
    EXPECT_EQ(dm_->UpgradeCompatCheck(sdk::platform::SYSINIT_MODE_GRACEFUL), sdk::SDK_RET_OK);
    // The two devices accepted before are still registered, so a single one of another kind is
    // enough to refuse the upgrade.
    add_device("kyv0", KYV);
    EXPECT_EQ(dm_->UpgradeCompatCheck(sdk::platform::SYSINIT_MODE_GRACEFUL),
              sdk::SDK_RET_UPG_CC_NON_ETH_DEVICE_ERR);
    EXPECT_EQ(log_.count("Upgrade is not possible with non-ETH/FTL/NVME/CRYPT device kyv0; "
                         "compat check failed for Upgrade"),
              1u);
}

}    // namespace
}    // namespace devemu_test
