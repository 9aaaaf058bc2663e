// A graceful upgrade while a pass-through VF runs: the device manager's
// waits hold until the VF's driver has stopped its queues and saved their
// state through the PF's page.
#include "kyv_fixture.hpp"
#include "rareva/upg.hpp"
#include "rareva/upg_timer.hpp"
#include "rareva/upgrade_event.hpp"

namespace devemu_test {
namespace {

using namespace rareva::upg;

constexpr uint64_t TICK_MS = 100;

class KyvUpgradeTest : public KyvTest {
protected:
    void SetUp() override
    {
        KyvTest::SetUp();
        timer_test::use_test_clock();
        bring_up(kyv_pf("eth1", 1));
        ASSERT_EQ(vf_init(vf_desc{}), VORTA_RC_SUCCESS);
        ASSERT_EQ(q_control(1), VORTA_RC_SUCCESS);
        dm_->upg_state = UPG_STATE_DEVICES_ACTIVE;
        ASSERT_EQ(upg_ev_init([] { return 0; },
                              [this](sdk::sdk_ret_t ret, void *) { responses_.push_back(ret); }),
                  sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        timer_test::use_real_clock();
        KyvTest::TearDown();
    }

    status_code_t q_control(uint8_t enable)
    {
        return run("eth1", 0, {KYV_CMD_VF_Q_CONTROL, enable});
    }
    // The VF's driver stops its queues (the programs report the stops at
    // once) and saves their state for the next driver.
    void driver_quiesces(void)
    {
        chip_actor(lif()).report_stops();
        ASSERT_EQ(q_control(0), VORTA_RC_SUCCESS);
    }
    void driver_saves(void)
    {
        std::vector<uint8_t> get(28);
        get[0] = KYV_CMD_VF_GET_Q_STATE;
        vf_desc::put<uint32_t>(get, 4, 4096);
        vf_desc::put<uint64_t>(get, 8, 0x80000);
        vf_desc::put<uint32_t>(get, 16, 2);
        vf_desc::put<uint32_t>(get, 20, 2);
        vf_desc::put<uint32_t>(get, 24, 4);
        ASSERT_EQ(run("eth1", 0, get), VORTA_RC_SUCCESS);
    }
    using responses_t = std::vector<sdk::sdk_ret_t>;

    responses_t responses_;
    int ctx_ = 0;
};

// A quiesced VF still holds its queues (its driver may start them again):
// only the save gives them up, and resets the VF.
TEST_F(KyvUpgradeTest, GracefulWaitsWhileAVfHoldsItsQueuesAndGoesOnOnceTheyAreSaved)
{
    EXPECT_EQ(upg_link_down_handler(&ctx_), sdk::SDK_RET_IN_PROGRESS);
    timer_test::advance_ms(20 * TICK_MS);
    EXPECT_TRUE(responses_.empty()) << "the VF's queues run";

    driver_quiesces();
    timer_test::advance_ms(20 * TICK_MS);
    EXPECT_TRUE(responses_.empty()) << "the VF's queues are stopped but not saved";
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_ACTIVE));

    driver_saves();
    timer_test::advance_ms(TICK_MS);
    EXPECT_EQ(responses_, responses_t{sdk::SDK_RET_OK});
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_QUIESCED));

    EXPECT_EQ(upg_host_down_handler(&ctx_), sdk::SDK_RET_IN_PROGRESS);
    timer_test::advance_ms(0);
    EXPECT_EQ(responses_, (responses_t{sdk::SDK_RET_OK, sdk::SDK_RET_OK}));
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_RESET));
    EXPECT_EQ(upg_graceful_exit_handler(&ctx_), sdk::SDK_RET_OK);
}

}    // namespace
}    // namespace devemu_test
