// The device manager's upgrade checks over Ethernet devices: the
// compatibility check by driver and RDMA, the devices the tesca pipeline
// marks quiesced, and which devices count as recovered.
#include <gtest/gtest.h>

#include <cstring>

#include "eth/eth_pstate.hpp"
#include "eth/test/eth_fixture.hpp"

namespace devemu_test {
namespace {

// Loads devices through the shared Ethernet fixture, sets their spec and persistent record
// directly, and asks the device manager whether an upgrade may go on, which devices it marks
// quiesced and whether they count as recovered. No driver runs: the kernel string and the active
// LIF count are written into the record in a driver's place. The manager's answers, its log lines
// and the upgrade_quiesced flag are the results checked.
class UpgradeEthTest : public EthTest {};

TEST_F(UpgradeEthTest, CompatCheckOfHostDevicesByDriverAndRdma)
{
    load_host(host_pf("eth0", 1, 0));
    Eth *eth0 = eth("eth0");
    ASSERT_NE(eth0, nullptr);
    eth0->spec->enable_rdma = 1;
    // Only the exact string "DPDK" on a host or host management device refuses the upgrade; a
    // longer "DPDK-21", a shorter "DPD" and a cpu device all pass.
    struct {
        const char *kernel;
        EthDevType_s type;
        sdk::sdk_ret_t ret;
    } const cases[] = {
        {"DPDK", ETH_HOST, sdk::SDK_RET_UPG_CC_DPDK_DEVICE_ERR},
        {"DPDK", ETH_HOST_MGMT, sdk::SDK_RET_UPG_CC_DPDK_DEVICE_ERR},
        {"DPDK", ETH_MNIC_CPU, sdk::SDK_RET_OK},
        {"DPDK-21", ETH_HOST, sdk::SDK_RET_OK},
        {"DPD", ETH_HOST, sdk::SDK_RET_OK},
        {"5.10.0", ETH_HOST, sdk::SDK_RET_OK},
    };
    for (const auto &c : cases) {
        // The same record serves each row, so the whole field is cleared to leave no tail of a
        // longer string behind the new terminator.
        memset(eth0->dev_pstate->kernel_ver_str, 0, sizeof(eth0->dev_pstate->kernel_ver_str));
        strcpy(eth0->dev_pstate->kernel_ver_str, c.kernel);
        eth0->spec->eth_type = c.type;
        EXPECT_EQ(dm_->UpgradeCompatCheck(sdk::platform::SYSINIT_MODE_GRACEFUL), c.ret)
            << c.kernel << " " << Eth::eth_type_to_str(c.type);
    }
    EXPECT_EQ(log_.count("Upgrade is not possible with DPDK driver eth0; compat check failed for "
                         "Upgrade"),
              2u);
    // RDMA is warned about in each row, refused or not, and does not change the result by itself.
    EXPECT_EQ(log_.count("RDMA enabled ETH device eth0 will not function after upgrade"),
              std::size(cases));
    EXPECT_FALSE(eth0->upgrade_quiesced) << "only the tesca pipeline marks at the check";
}

TEST_F(UpgradeEthTest, TescaGracefulCheckMarksTheDevicesQuiesced)
{
    load_host(host_pf("eth0", 1, 0));
    dm_->pipeline = "tesca";
    // A hitless check leaves the flag alone even on this pipeline; only the graceful one that
    // follows sets it.
    EXPECT_EQ(dm_->UpgradeCompatCheck(sdk::platform::SYSINIT_MODE_HITLESS), sdk::SDK_RET_OK);
    EXPECT_FALSE(eth("eth0")->upgrade_quiesced);
    EXPECT_EQ(dm_->UpgradeCompatCheck(sdk::platform::SYSINIT_MODE_GRACEFUL), sdk::SDK_RET_OK);
    EXPECT_TRUE(eth("eth0")->upgrade_quiesced);
}

// The cpu and learn devices keep their LIFs through a recovery.
TEST_F(UpgradeEthTest, RecoveredWhenEveryDeviceButCpuAndLearnIsReset)
{
    load_host(host_pf("eth0", 1, 0));
    write("platform.json", R"({"network": {"uplink": [{"port": 1}]}, "mnic_dev": [
        {"name": "cpu0", "dev_uuid": 2, "type": "cpu",
         "platform": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                      "adminq_count": 1}, "intr_count": 2}}]})");
    ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
    ethdev_pstate_v1_s &host = *eth("eth0")->dev_pstate;
    // The cpu device keeps one active LIF for the rest of the test, so the host's count alone
    // decides the recovery check.
    eth("cpu0")->dev_pstate->active_lif_set_count = 1;
    EXPECT_TRUE(dm_->CheckDeviceRecovered());
    host.active_lif_set_count = 1;
    EXPECT_FALSE(dm_->CheckDeviceRecovered());
    EXPECT_FALSE(dm_->CheckAllDevsDisabled());
    // With the host back at 0, the cpu device's count of 1 is what still holds
    // CheckAllDevsDisabled at false.
    host.active_lif_set_count = 0;
    EXPECT_FALSE(dm_->CheckAllDevsDisabled()) << "the manager's own wait asks the cpu device too";
}

}    // namespace
}    // namespace devemu_test
