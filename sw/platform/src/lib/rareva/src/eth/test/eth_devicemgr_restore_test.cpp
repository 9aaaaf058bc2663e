// Devices rebuilt by the next process's device manager from what the last
// one saved: the uplink found again by number, the device registered and
// serving from its records, the card memory it used taken over as it is.
#include <gtest/gtest.h>

#include "eth/test/eth_cmd_fixture.hpp"
#include "hostbus/pciemgr.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/upg.hpp"
#include "rss/eth_rss.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace devemu_test {
namespace {

class DeviceRestoreTest : public EthCmdTest {
protected:
    // The first manager gone, its uplinks with it; a new one on the same
    // store with the uplink made again, handed what eth0 was.
    void restart(void)
    {
        res_ = pf_->dev_resources;
        spec_ = *pf_->spec;
        vf_ = pf_->vf_attrs;
        dm_.reset();
        cfg_.restore_store = store_;
        cfg_.backup_store = store_;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        dm_->dev_api = &api_;
        port_ = rareva::Port::factory(UPLINK_ID, 1, false);
        api_.calls.clear();
        log_.clear();
    }

    eth_dev_res_t res_{};
    eth_devspec spec_;
    eth_vf_attrs_t vf_{};
    EthDevInfo info_{&res_, &spec_, &vf_};
};

// The old instance's LIF 0 initialised by its driver, with RSS; the new
// instance restores the device and the state sync programs the LIF again
// from its record.
TEST_F(DeviceRestoreTest, HitlessRestoreTakesTheDeviceOverFromItsRecords)
{
    vorta_dev_cmd init = command(VORTA_CMD_LIF_INIT);
    put<uint64_t>(init, 8, 0x400000);
    ASSERT_EQ(run(pf_, init), VORTA_RC_SUCCESS);
    const uint32_t lif_id = uint32_t(lif(pf_).res->lif_id);
    ethlif_pstate_v1_s &rec = *lif(pf_).lif_pstate;
    rec.rss_type = 5;
    rec.rss_key[0] = 0x6d;
    const uint32_t state = rec.state;
    const int64_t rxq0 = dm_->pd_client->lm_->get_lif_qstate_addr(lif_id, 0, 0);
    const uint64_t qstate_end = rec.qstate_mem_address + rec.qstate_mem_size - 1;
    const uint8_t mark = 0xA5;
    ASSERT_EQ(sdk::lib::pal_mem_wr(qstate_end, &mark, 1, 0), sdk::lib::PAL_RET_OK);

    restart();
    dm_->RestoreDeviceHitless(ETH, &info_);
    Eth *dev = eth("eth0");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->GetType(), ETH);
    EXPECT_EQ(dev->port, port_);
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_ACTIVE));
    EXPECT_EQ(log_.count("Restored ETH device eth0 after hitless/stateful upgrade"), 1u);
    EXPECT_EQ(static_cast<void *>(dev->dev_pstate), store_->open_segment("eth0"));
    EXPECT_EQ(dev->dev_pstate->active_lif_set_count, 1);
    const std::string lif_rec = "eth0_" + std::to_string(lif_id);
    EXPECT_EQ(static_cast<void *>(lif(dev).lif_pstate), store_->open_segment(lif_rec.c_str()));
    EXPECT_EQ(lif(dev).lif_pstate->state, state);
    EXPECT_EQ(api_.count("lif_create"), 0u);
    EXPECT_EQ(dm_->pcie_mgr, nullptr) << "the PCIe manager is reached on haps and hw only";

    eth_rss_clear();
    ASSERT_EQ(rareva::upg::upg_pstate_sync_handler(true), sdk::SDK_RET_OK);
    EXPECT_EQ(api_.count("lif_init"), 1u) << "only the LIF the driver had initialised";
    eth_rss_lif_s rss{};
    ASSERT_TRUE(eth_rss_lif_get(lif_id, &rss));
    EXPECT_EQ(rss.rss_type, 5);
    EXPECT_EQ(rss.key[0], 0x6d);
    EXPECT_EQ(dm_->pd_client->lm_->get_lif_qstate_addr(lif_id, 0, 0), rxq0);
    uint8_t kept = 0;
    sdk::lib::pal_mem_rd(qstate_end, &kept, 1, 0);
    EXPECT_EQ(kept, mark) << "the queue states are taken over, never cleared";
}

TEST_F(DeviceRestoreTest, GracefulRestoreWithoutItsUplinkConnectsThePcieManager)
{
    restart();
    spec_.uplink_port_num = 7;
    dm_->platform_type = sdk::platform::PLATFORM_TYPE_HW;
    dm_->RestoreDeviceGraceful(ETH, &info_);
    Eth *dev = eth("eth0");
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(dev->port, nullptr);
    EXPECT_EQ(log_.count("Restored ETH device eth0 after graceful upgrade"), 1u);
    EXPECT_EQ(dev->dev_pstate->active_lif_set_count, 0) << "a fresh record";
    EXPECT_NE(dm_->pcie_mgr, nullptr) << "a host device";
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_ACTIVE));
}

TEST_F(DeviceRestoreTest, TypesWithoutARestoreMakeNothingButTheDevicesAreActive)
{
    restart();
    dm_->RestoreDeviceHitless(CRYPT, nullptr);
    dm_->RestoreDeviceGraceful(NVME, nullptr);
    EXPECT_TRUE(dm_->devices.empty());
    EXPECT_EQ(log_.count("No CRYPT device restored: not supported"), 1u);
    EXPECT_EQ(log_.count("No NVME device restored: not supported"), 1u);
    EXPECT_EQ(dm_->upg_state, uint32_t(UPG_STATE_DEVICES_ACTIVE));
}

}    // namespace
}    // namespace devemu_test
