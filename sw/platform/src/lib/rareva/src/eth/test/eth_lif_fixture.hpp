// An Ethernet device with its LIFs on the simulated card, for the LIF's
// tests: the device manager with its pipeline client, a backup state store
// for the LIFs' records, a device API that logs the LIF calls, and a device
// "eth0" whose LIFs are built by hand so that each test picks its states.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/test/devicemgr_fixture.hpp"
#include "common/test/lif_devapi_double.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/pd_client.hpp"
#include "rss/eth_rss.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace devemu_test {

constexpr const char *LIF_STORE = "ethlif_test";
constexpr uint32_t LIF_BASE = 70;
constexpr uint64_t DEV_MAC = 0x00aecd000010ull;

class EthLifTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        setenv("SHMSTORE_DIR", dir_.path().c_str(), 1);
        store_ = sdk::lib::shmstore::factory();
        ASSERT_EQ(store_->create(LIF_STORE, 1 << 20), sdk::SDK_RET_OK);
        cfg_.backup_store = store_;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        pd_ = dm_->pd_client;

        spec_ = new eth_devspec;
        spec_->name = "eth0";
        spec_->eth_type = ETH_HOST;
        spec_->host_dev = 1;
        spec_->lif_count = 2;
        spec_->rxq_count = 4;
        spec_->txq_count = 2;
        spec_->adminq_count = 1;
        spec_->intr_count = 4;
        spec_->mac_addr = DEV_MAC;
        spec_->uplink_port_num = 1;
        callrecord::log_start();
    }
    void TearDown() override
    {
        // The device owns its spec and its LIFs.
        if (eth_ != nullptr) {
            delete eth_;
        } else {
            delete spec_;
        }
        callrecord::reset();
        eth_rss_clear();
        DeviceMgrTest::TearDown();
        sdk::lib::shmstore::destroy(store_);
        sdk::lib::shmstore::remove(LIF_STORE);
        unsetenv("SHMSTORE_DIR");
    }

    // The device and its LIFs, each started with Init.
    void make_lifs(sdk::platform::devapi *api)
    {
        eth_ = new Eth(dm_.get(), api, spec_, pd_, nullptr, loop_);
        eth_->dev_resources.lif_base = LIF_BASE;
        res_.resize(spec_->lif_count);
        for (uint32_t i = 0; i < spec_->lif_count; i++) {
            res_[i] = {i, LIF_BASE + i, 8 * i, 0, 0, 0, 0};
            auto *l = new EthLif(eth_, api, spec_, pd_, &res_[i], nullptr, loop_);
            eth_->lif_map[res_[i].lif_id] = l;
            l->Init();
        }
    }
    EthLif &lif(uint32_t index = 0) { return *eth_->lif_map.at(LIF_BASE + index); }

    // Queue states for the LIF's receive and transmit queues, all disabled.
    void program_queues(EthLif &l)
    {
        ASSERT_EQ(pd_->program_qstate(l.qinfo, &l.hal_lif_info, 0), sdk::SDK_RET_OK);
    }
    // The enable bit of each of the LIF's queues of that type.
    std::vector<bool> enabled(EthLif &l, uint32_t qtype, uint32_t count)
    {
        std::vector<bool> bits;
        for (uint32_t qid = 0; qid < count; qid++) {
            int64_t addr = pd_->lm_->get_lif_qstate_addr(uint32_t(l.res->lif_id), qtype, qid);
            uint8_t cfg = 0;
            sdk::lib::pal_mem_rd(uint64_t(addr) + 20, &cfg, 1, 0);
            bits.push_back(cfg & 0x80);
        }
        return bits;
    }

    lif_devapi_double api_;
    sdk::lib::shmstore *store_ = nullptr;
    PdClient *pd_ = nullptr;
    eth_devspec *spec_ = nullptr;
    Eth *eth_ = nullptr;
    std::vector<eth_lif_res_t> res_;
};

}    // namespace devemu_test
