// An Ethernet device across an upgrade: the stages the device manager
// signals, and the device rebuilt by the next process from what the last
// one kept (a new device manager once the first is gone, on the same card
// memory and state stores).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "eth_cmd_fixture.hpp"
#include "rareva/pd_client.hpp"
#include "rss/eth_rss.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace devemu_test {
namespace {

constexpr const char *NEW_STORE = "eth_upg_new";
// Versions of one record layout, and of another.
constexpr uint64_t SAME_LAYOUT = (uint64_t(0x00010001) << 32) | 0x00010002;
constexpr uint64_t NEW_LAYOUT = (uint64_t(0x00010001) << 32) | 0x00020001;

class EthUpgradeTest : public EthCmdTest {
protected:
    void TearDown() override
    {
        EthCmdTest::TearDown();
        if (new_store_ != nullptr) {
            sdk::lib::shmstore::destroy(new_store_);
            sdk::lib::shmstore::remove(NEW_STORE);
            new_store_ = nullptr;
        }
    }

    // LIF 0 initialised by the driver, its RSS and offloads set, and a mark
    // at the end of its queue-state area where the chip keeps working.
    void drive_lif0()
    {
        vorta_dev_cmd init = command(VORTA_CMD_LIF_INIT);
        put<uint64_t>(init, 8, 0x400000);
        ASSERT_EQ(run(pf_, init), VORTA_RC_SUCCESS);
        ethlif_pstate_v1_s &rec = *lif(pf_).lif_pstate;
        rec.rss_type = 5;
        rec.rss_key[0] = 0x6d;
        rec.features = ETHLIF_HW_VLAN_RX_STRIP | ETHLIF_HW_VLAN_TX_TAG;
        qstate_end_ = rec.qstate_mem_address + rec.qstate_mem_size - 1;
        ASSERT_EQ(sdk::lib::pal_mem_wr(qstate_end_, &MARK, 1, 0), sdk::lib::PAL_RET_OK);
    }

    // The PF rebuilt by a new device manager, the first one gone; the
    // records are restored from the store the first one wrote.
    Eth *restart(sdk::platform::sysinit_mode_t mode, uint64_t module_version, bool same_store)
    {
        eth_dev_res_t res = pf_->dev_resources;
        eth_devspec spec = *pf_->spec;
        eth_vf_attrs_t vf = pf_->vf_attrs;
        prev_lif_base_ = res.lif_base;
        dm_.reset();
        eth_rss_clear();
        api_.calls.clear();

        if (!same_store) {
            new_store_ = sdk::lib::shmstore::factory();
            EXPECT_EQ(new_store_->create(NEW_STORE, 4 << 20), sdk::SDK_RET_OK);
        }
        cfg_.restore_store = store_;
        cfg_.backup_store = same_store ? store_ : new_store_;
        cfg_.module_version = module_version;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        // The first manager took its uplinks with it.
        port_ = rareva::Port::factory(UPLINK_ID, 1, false);
        port_->Init(&api_);

        EthDevInfo info{&res, &spec, &vf};
        pf_ = new Eth(dm_.get(), &api_, &info, dm_->pd_client, port_, loop_);
        pf_->SetType(ETH);
        dm_->RegisterDevice(spec.name, pf_);
        if (mode == sdk::platform::SYSINIT_MODE_HITLESS) {
            pf_->UpgradeHitlessInit(pf_->spec);
        } else {
            pf_->UpgradeGracefulInit(pf_->spec);
        }
        return pf_;
    }
    std::string lif_record(uint32_t index) const
    {
        return "eth0_" + std::to_string(prev_lif_base_ + index);
    }

    static constexpr uint8_t MARK = 0xA5;
    sdk::lib::shmstore *new_store_ = nullptr;
    uint64_t qstate_end_ = 0;
    uint32_t prev_lif_base_ = 0;
};

// Each case a new process on the state stores of the last one.
struct hitless_case_s {
    const char *name;
    uint64_t module_version;
    bool same_store;
};

class EthHitlessTest : public EthUpgradeTest,
                       public ::testing::WithParamInterface<hitless_case_s> {};

TEST_P(EthHitlessTest, TheNextProcessTakesTheDeviceOver)
{
    drive_lif0();
    const uint32_t lif_id = uint32_t(lif(pf_).res->lif_id);
    const int64_t rxq0 = dm_->pd_client->lm_->get_lif_qstate_addr(lif_id, 0, 0);
    const uint32_t state = lif(pf_).lif_pstate->state;

    Eth *dev = restart(sdk::platform::SYSINIT_MODE_HITLESS, GetParam().module_version,
                       GetParam().same_store);
    sdk::lib::shmstore *written = dm_->backup_store;
    EXPECT_EQ(static_cast<void *>(dev->dev_pstate), written->open_segment("eth0"));
    EXPECT_EQ(dev->dev_pstate->active_lif_set_count, 1);
    EthLif &l = lif(dev);
    EXPECT_EQ(static_cast<void *>(l.lif_pstate), written->open_segment(lif_record(0).c_str()));
    EXPECT_EQ(l.lif_pstate->state, state);
    EXPECT_EQ(api_.count("lif_create"), 0u);

    ASSERT_EQ(DeviceManager::hitless_upg_signal(UPG_EVENT_SYNC), sdk::SDK_RET_OK);
    EXPECT_EQ(api_.count("lif_init"), 1u) << "only the LIF the driver had initialised";
    EXPECT_EQ(std::count(api_.calls.begin(), api_.calls.end(),
                         "lif_upd_vlan_offload(" + std::to_string(lif_id) + ", 1, 1)"),
              1);
    eth_rss_lif_s rss{};
    ASSERT_TRUE(eth_rss_lif_get(lif_id, &rss));
    EXPECT_EQ(rss.rss_type, 5);
    EXPECT_EQ(rss.key[0], 0x6d);
    EXPECT_EQ(dm_->pd_client->lm_->get_lif_qstate_addr(lif_id, 0, 0), rxq0);
    uint8_t mark = 0;
    sdk::lib::pal_mem_rd(qstate_end_, &mark, 1, 0);
    EXPECT_EQ(mark, MARK) << "the queue states are taken over, never cleared";

    // The services come back from the records.
    callrecord::log_start();
    dev->HitlessUpgHandler(UPG_EVENT_SERVICE_START);
    EXPECT_TRUE(ev_is_active(&dev->devcmd_check));
    EXPECT_EQ(callrecord::calls("AdminQ::StatefulInit").size(), 1u);
    EXPECT_EQ(callrecord::calls("AdminQ::StatefulInit").front().result, 1);

    // Serving, the device's record is its own: the ready stage's later
    // syncs carry nothing over it.
    auto *old_rec = static_cast<ethdev_pstate_v1_s *>(store_->open_segment("eth0"));
    old_rec->active_lif_set_count = 0;
    EXPECT_EQ(DeviceManager::hitless_upg_signal(UPG_EVENT_SYNC), sdk::SDK_RET_OK);
    if (!GetParam().same_store) {
        EXPECT_EQ(dev->dev_pstate->active_lif_set_count, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stores, EthHitlessTest,
    ::testing::Values(hitless_case_s{"OneStore", SAME_LAYOUT, true},
                      hitless_case_s{"TwoStoresSameLayout", SAME_LAYOUT, false},
                      hitless_case_s{"TwoStoresNewLayout", NEW_LAYOUT, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A stateful start takes the device over at HAL up, without the
// upgrade's stages.
TEST_F(EthUpgradeTest, StatefulStartResumesAtHalUp)
{
    drive_lif0();
    Eth *dev = restart(sdk::platform::SYSINIT_MODE_HITLESS, SAME_LAYOUT, true);
    setenv("QDX_UPG_INIT_MODE", "3", 1);
    DeviceManager::hal_signal(true);
    unsetenv("QDX_UPG_INIT_MODE");
    EXPECT_EQ(api_.count("lif_init"), 1u);
    EXPECT_TRUE(lif(dev).lif_hw_initialized);
    EXPECT_TRUE(ev_is_active(&dev->devcmd_check));
}

TEST_F(EthUpgradeTest, HitlessStartWithoutTheDeviceRecordStops)
{
    store_->create_segment("eth0", 100, 0);
    EXPECT_THROW(restart(sdk::platform::SYSINIT_MODE_HITLESS, NEW_LAYOUT, false),
                 std::runtime_error);
    EXPECT_EQ(log_.count("eth0: pstate in store eth_test_store has 100 bytes, expected 6850"), 1u);
}

TEST_F(EthUpgradeTest, GracefulStartKeepsTheCardStateWithFreshRecords)
{
    drive_lif0();
    const uint64_t status_addr = pf_->port_status_addr;
    pf_->port_status[0] = 1;
    const uint64_t regs = pf_->dev_resources.regs_mem_addr;

    Eth *dev = restart(sdk::platform::SYSINIT_MODE_GRACEFUL, SAME_LAYOUT, true);
    EXPECT_EQ(dev->dev_resources.regs_mem_addr, regs);
    EXPECT_EQ(dev->dev_pstate->active_lif_set_count, 0) << "a fresh device record";
    EXPECT_EQ(lif(dev).lif_pstate->state, uint32_t(LIF_STATE_CREATING));
    EXPECT_EQ(api_.count("lif_create"), 0u) << "the hardware LIFs come with HAL up";
    EXPECT_EQ(log_.count("eth0: lif pstate created with version: 1"), 2u);
    EXPECT_EQ(dev->port_status_addr, status_addr);
    EXPECT_EQ(dev->port_status[0], 1) << "not zeroed";
    EXPECT_TRUE(ev_is_active(&dev->devcmd_check)) << "serving at once";

    dev->upgrade_quiesced = true;
    EXPECT_EQ(DeviceManager::graceful_upg_signal(UPG_EVENT_CLEANUP), sdk::SDK_RET_OK);
    EXPECT_FALSE(dev->upgrade_quiesced) << "subscribed to the upgrade signals";
}

// The EQ state arrays the chip still uses are given to no other block; a
// device that kept none gets new ones.
TEST_F(EthUpgradeTest, RestoredDevicesTakeTheirEqStatesBack)
{
    for (auto mode : {sdk::platform::SYSINIT_MODE_GRACEFUL, sdk::platform::SYSINIT_MODE_HITLESS}) {
        TearDown();
        SetUp();
        constexpr uint64_t size = 4 * 16;
        pf_->spec->eq_count = 4;
        pf_->dev_resources.rx_eq_base = pf_->rareva_region->alloc_64B_aligned(size);
        pf_->dev_resources.tx_eq_base = 0;
        const uint64_t rx = pf_->dev_resources.rx_eq_base;
        ASSERT_NE(rx, 0u);

        Eth *dev = restart(mode, SAME_LAYOUT, true);
        EXPECT_EQ(dev->dev_resources.rx_eq_base, rx) << mode;
        EXPECT_FALSE(dev->rareva_region->is_available(rx, size)) << mode;
        const uint64_t tx = dev->dev_resources.tx_eq_base;
        ASSERT_NE(tx, 0u) << mode;
        EXPECT_FALSE(dev->rareva_region->is_available(tx, size)) << mode;
    }
}

TEST_F(EthUpgradeTest, GracefulStages)
{
    drive_lif0();
    EXPECT_EQ(pf_->GracefulUpgHandler(UPG_EVENT_QUIESCE), sdk::SDK_RET_OK);
    EXPECT_TRUE(pf_->upgrade_quiesced);
    EXPECT_EQ(pf_->GracefulUpgHandler(UPG_EVENT_DEVICE_RESET), sdk::SDK_RET_OK);
    EXPECT_EQ(log_.count("eth0: sending device Reset"), 2u);
    EXPECT_EQ(pf_->GracefulUpgHandler(UPG_EVENT_CLEANUP), sdk::SDK_RET_OK);
    EXPECT_FALSE(pf_->upgrade_quiesced);

    for (UpgradeEvent e : {UPG_EVENT_SYNC, UPG_EVENT_SERVICE_STOP}) {
        EXPECT_EQ(pf_->GracefulUpgHandler(e), sdk::SDK_RET_ERR) << e;
    }
    EXPECT_EQ(pf_->HitlessUpgHandler(UPG_EVENT_QUIESCE), sdk::SDK_RET_ERR);
    EXPECT_EQ(log_.count("eth0: unsupported upgrade event: UPG_EVENT_SYNC"), 1u);
}

// The driver of a card-side device without an uplink sees the link go
// down at the quiesce; the link layer tells the others.
TEST_F(EthUpgradeTest, QuiesceTakesTheLinkDownWhereNoLinkLayerWill)
{
    struct {
        EthDevType_s type;
        uint32_t uplink;
        uint8_t status;
    } cases[] = {{ETH_MNIC_INTERNAL_MGMT, 0, sdk::platform::PORT_OPER_STATUS_DOWN},
                 {ETH_MNIC_INBAND_MGMT, 0, sdk::platform::PORT_OPER_STATUS_UP},
                 {ETH_HOST, 0, sdk::platform::PORT_OPER_STATUS_UP},
                 {ETH_MNIC_INTERNAL_MGMT, 1, sdk::platform::PORT_OPER_STATUS_UP}};
    for (const auto &c : cases) {
        pf_->spec->eth_type = c.type;
        pf_->spec->uplink_port_num = c.uplink;
        pf_->PortStatusBlock()->status = sdk::platform::PORT_OPER_STATUS_UP;
        EXPECT_EQ(pf_->GracefulUpgHandler(UPG_EVENT_QUIESCE), sdk::SDK_RET_OK);
        EXPECT_EQ(pf_->PortStatusBlock()->status, c.status) << c.type << " " << c.uplink;
    }
}

TEST_F(EthUpgradeTest, HitlessStagesBeforeTheSwitch)
{
    drive_lif0();
    callrecord::log_start();
    EXPECT_EQ(pf_->HitlessUpgHandler(UPG_EVENT_DISABLEQ), sdk::SDK_RET_OK);
    EXPECT_TRUE(pf_->IsDevQuiesced());
    EXPECT_EQ(pf_->HitlessUpgHandler(UPG_EVENT_SERVICE_STOP), sdk::SDK_RET_OK);
    EXPECT_FALSE(ev_is_active(&pf_->devcmd_check));
    EXPECT_FALSE(ev_is_active(&lif(pf_).stats_timer));
    EXPECT_EQ(callrecord::calls("AdminQ::PollStop").size(), 1u) << "the initialised LIF only";
}

// A repealed upgrade starts the device again in the process that stopped
// it, with its port statistics still running.
TEST_F(EthUpgradeTest, ServiceStartAfterStopKeepsTheStatisticsRunning)
{
    drive_lif0();
    pf_->StartPortStats();
    ASSERT_EQ(pf_->HitlessUpgHandler(UPG_EVENT_SERVICE_STOP), sdk::SDK_RET_OK);
    EXPECT_TRUE(ev_is_active(&pf_->stats_timer));
    pf_->HitlessUpgHandler(UPG_EVENT_SERVICE_START);
    EXPECT_TRUE(ev_is_active(&pf_->stats_timer));
    EXPECT_TRUE(ev_is_active(&pf_->devcmd_check));
    EXPECT_FALSE(ev_is_active(&pf_->vf_stats_timer)) << "no VF statistics asked for";
    vorta_dev_cmd_comp comp = post(pf_, command(VORTA_CMD_NOP));
    EXPECT_EQ(comp.status, VORTA_RC_SUCCESS) << "serving again";
}

TEST_F(EthUpgradeTest, ResetCheckFollowsTheActiveLifs)
{
    EXPECT_TRUE(pf_->IsDevReset());
    drive_lif0();
    EXPECT_FALSE(pf_->IsDevReset());
    EXPECT_EQ(log_.count("eth0: Device is not in reset state yet! active_lif_cnt: 1"), 1u);
}

}    // namespace
}    // namespace devemu_test

namespace devemu_test {
namespace {

// The report tools read: every Ethernet LIF of the registry in one array.
TEST_F(EthUpgradeTest, QstateReportHoldsEveryEthernetLif)
{
    const std::string path = dir_.path() + "/qstate.json";
    ASSERT_EQ(dm_->GenerateQstateInfoJson(path), sdk::SDK_RET_OK);
    boost::property_tree::ptree root;
    boost::property_tree::read_json(path, root);
    std::vector<uint32_t> ids;
    for (const auto &[key, rec] : root.get_child("lifs")) {
        ids.push_back(rec.get<uint32_t>("lif_id"));
    }
    EXPECT_EQ(ids.size(), 2 + PF_VFS);
    EXPECT_NE(std::find(ids.begin(), ids.end(), uint32_t(lif(pf_, 1).res->lif_id)), ids.end());
}

}    // namespace
}    // namespace devemu_test
