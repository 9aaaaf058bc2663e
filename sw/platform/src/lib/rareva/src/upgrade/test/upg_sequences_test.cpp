// A graceful upgrade over the Ethernet devices, as an upgrade-manager
// client drives it: the compatibility check, link down until every device
// is quiesced, host down until the driver has reset them, and the exit.
#include <gtest/gtest.h>

#include "eth/test/eth_cmd_fixture.hpp"
#include "rareva/upg.hpp"
#include "rareva/upg_timer.hpp"

namespace devemu_test {
namespace {

using namespace rareva::upg;

class UpgSequenceTest : public EthCmdTest {
protected:
    void SetUp() override
    {
        EthCmdTest::SetUp();
        timer_test::use_test_clock();
        ASSERT_EQ(upg_ev_init([] { return 0; },
                              [this](sdk::sdk_ret_t ret, void *) { responses_.push_back(ret); }),
                  sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        timer_test::use_real_clock();
        EthCmdTest::TearDown();
    }

    std::vector<sdk::sdk_ret_t> responses_;
};

TEST_F(UpgSequenceTest, GracefulUpgradeOverTheEthernetDevices)
{
    vorta_dev_cmd init = command(VORTA_CMD_LIF_INIT);
    put<uint64_t>(init, 8, 0x400000);
    ASSERT_EQ(run(pf_, init), VORTA_RC_SUCCESS);
    ASSERT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_ACTIVE));

    EXPECT_EQ(upg_compat_check_handler(sdk::platform::SYSINIT_MODE_GRACEFUL), sdk::SDK_RET_OK);
    EXPECT_EQ(upg_link_down_handler(nullptr), sdk::SDK_RET_IN_PROGRESS);
    timer_test::advance_ms(0);
    EXPECT_EQ(responses_, std::vector<sdk::sdk_ret_t>{sdk::SDK_RET_OK}) << "no queue runs";
    for (Eth *dev : devices()) {
        EXPECT_TRUE(dev->upgrade_quiesced) << dev->Name();
    }
    EXPECT_EQ(run(pf_, command(VORTA_CMD_IDENTIFY)), VORTA_RC_ERROR) << "refused while quiesced";

    log_.clear();
    EXPECT_EQ(upg_host_down_handler(nullptr), sdk::SDK_RET_IN_PROGRESS);
    EXPECT_EQ(log_.count("eth0: sending device Reset"), 2u) << "each LIF tells its driver";
    timer_test::advance_ms(10 * 100);
    EXPECT_EQ(responses_.size(), 1u) << "the driver has not reset its LIF yet";
    // The driver resets the device: no LIF is left and the firmware is down.
    ASSERT_EQ(run(pf_, command(VORTA_CMD_RESET)), VORTA_RC_SUCCESS);
    EXPECT_EQ(pf_->regs->fw_status & 1, 0);
    timer_test::advance_ms(100);
    EXPECT_EQ(responses_, (std::vector<sdk::sdk_ret_t>{sdk::SDK_RET_OK, sdk::SDK_RET_OK}));
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_RESET));

    EXPECT_EQ(upg_graceful_exit_handler(nullptr), sdk::SDK_RET_OK);
    for (Eth *dev : devices()) {
        EXPECT_FALSE(dev->upgrade_quiesced) << dev->Name() << " cleaned up";
    }
    // A stage the devices have no graceful step for.
    EXPECT_EQ(dm_->GracefulUpgHandler(UPG_EVENT_SYNC), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("UPG_EVENT_SYNC failed with err: 44"), 1u);
}

}    // namespace
}    // namespace devemu_test
