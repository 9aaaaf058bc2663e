// A device manager on the simulated card with the crypto device's regions
// and a state store, ready to create crypto devices from platform-profile
// text, bring the pipeline up and post commands on a device's page.
#pragma once

#include <cstring>
#include <sstream>

#include "crypt/crypt_lif.hpp"
#include "core/test/devicemgr_fixture.hpp"
#include "common/test/lif_devapi_double.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/pd/tuvel.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/platform/utils/program_info.hpp"
#include "sdk/p4/loader.hpp"

namespace devemu_test {

constexpr const char *CRYPT_PARTITION = R"({"regions": [
    {"name": "lif_qstate", "size": "1M"}, {"name": "devcmd", "size": "1M"},
    {"name": "rareva", "size": "1M"}, {"name": "eth_cmb", "size": "16M"},
    {"name": "eth_dcache", "size": "1M"}, {"name": "fwupdate", "size": "1M"},
    {"name": "lif_stats", "size": "4M"}, {"name": "cryptodev", "size": "12M"},
    {"name": "tuvel_ring_idx", "size": "4K"}]})";

// One crypto entry: two gcm_enc rings (engine 0 rings 0 and 1) and one
// gcm_dec ring (engine 3 ring 7).
inline std::string
crypt_entry (const std::string &name = "crypto0", const std::string &type = "host",
             const std::string &extra = "")
{
    // The first of two equal keys is the one read: extra overrides.
    return R"({"name": ")" + name + R"(", "type": ")" + type + R"(", )" + extra +
           R"("queue_count": 4, "session_count": 16, "intr_count": 2,
               "hw_ring_depth": "64", "rings": [
               {"purpose": "gcm_enc", "engine": 0, "ring": 0},
               {"purpose": "gcm_enc", "engine": 0, "ring": 1},
               {"purpose": "gcm_dec", "engine": 3, "ring": 7}]})";
}

template <typename T>
T
card_read (uint64_t addr)
{
    T value{};
    sdk::lib::pal_mem_rd(addr, reinterpret_cast<uint8_t *>(&value), sizeof(value), 0);
    return value;
}

class CryptTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        write("vamir/vesk/8g/hbm_mem.json", CRYPT_PARTITION);
        setenv("SHMSTORE_DIR", dir_.path().c_str(), 1);
        store_ = sdk::lib::shmstore::factory();
        ASSERT_EQ(store_->create("crypt_test_store", 4 << 20), sdk::SDK_RET_OK);
        cfg_.backup_store = store_;
        sdk::asic::pd::tuvel_test::reset();
        start();
    }
    void TearDown() override
    {
        stop();
        DeviceMgrTest::TearDown();
        sdk::asic::pd::tuvel_test::reset();
        sdk::lib::shmstore::destroy(store_);
        sdk::lib::shmstore::remove("crypt_test_store");
        unsetenv("SHMSTORE_DIR");
        unsetenv("IPC_MOCK_MODE");
    }

    // A device manager on the card as it is now, the transmit programs'
    // labels known to its pipeline client.
    void start (void)
    {
        stop();
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        load_txdma_labels();
        pinfo_ = sdk::platform::utils::program_info::factory(nullptr);
        dm_->pd_client->pinfo_ = pinfo_;
    }
    void stop (void)
    {
        if (dm_) {
            dm_->pd_client->pinfo_ = nullptr;
        }
        dm_.reset();
        sdk::platform::utils::program_info::destroy(pinfo_);
        pinfo_ = nullptr;
    }

    // The loader keeps the labels for the process.
    void load_txdma_labels (void)
    {
        static bool loaded = false;
        if (loaded) {
            return;
        }
        PdClient *pd = dm_->pd_client;
        sdk::p4::p4_param_info_t params[] = {{"lif_stats_base", pd->mp_->start_addr("lif_stats")}};
        std::string dir = std::string(CONF_DIR) + "/vamir/txdma_asm";
        ASSERT_EQ(sdk::p4::p4_load_mpu_programs("crypt_test_txdma", dir.data(),
                                                pd->mp_->start_addr("eth_cmb"), 1 << 20, params,
                                                1, nullptr, false),
                  sdk::SDK_RET_OK);
        loaded = true;
    }

    // Creates the devices of a platform profile's "crypto_dev" entries.
    void load (const std::string &entries)
    {
        write("platform.json", R"({"crypto_dev": [)" + entries + "]}");
        write("host.json", R"({"eth_dev": []})");
        ASSERT_EQ(dm_->LoadPlatformDevProfile(dir_.path() + "/platform.json"), sdk::SDK_RET_OK);
        ASSERT_EQ(dm_->LoadHostDevProfile(dir_.path() + "/host.json", ""), sdk::SDK_RET_OK);
    }

    CryptDev *crypt (const std::string &name = "crypto0")
    {
        return static_cast<CryptDev *>(dm_->GetDevice(name));
    }
    CryptLif *lif (CryptDev *dev) { return static_cast<CryptLif *>(dev->LifFind(0)); }
    CryptSharedLif *shared (CryptDev *dev)
    {
        return static_cast<CryptSharedLif *>(dev->LifFind(1));
    }

    void hal_up (void)
    {
        dm_->SetHalClient(&api_);
        DeviceManager::hal_signal(true);
    }

    vorta_dev_regs &page (CryptDev *dev)
    {
        return *static_cast<vorta_dev_regs *>(
            sdk::lib::pal_mem_map(dev->Res().regs_mem_addr, VORTA_DEV_PAGE_SIZE, 0));
    }

    // Posts a command on the page as a driver would and turns the loop once.
    template <typename Cmd>
    vorta_dev_cmd_comp post (CryptDev *dev, const Cmd &cmd, bool clear_done = true)
    {
        static_assert(sizeof(Cmd) <= sizeof(vorta_dev_cmd));
        vorta_dev_cmd_regs &regs = page(dev).devcmd;
        memset(&regs.cmd, 0, sizeof(regs.cmd));
        memcpy(&regs.cmd, &cmd, sizeof(cmd));
        if (clear_done) {
            devcmd_post(regs);
        } else {
            devcmd_store(regs.doorbell, VORTA_DEV_DOORBELL_POSTED);
        }
        ev_run(loop_, EVRUN_NOWAIT);
        EXPECT_EQ(devcmd_load(regs.doorbell), 0u);
        return regs.comp;
    }

    static vorta_dev_cmd command (uint8_t opcode, uint8_t ver = 0, uint16_t lif_index = 0)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = opcode;
        cmd.ver = ver;
        cmd.lif_index = lif_index;
        return cmd;
    }

    uint64_t qstate (uint32_t lif, uint32_t type, uint32_t qid)
    {
        return uint64_t(dm_->pd_client->lm_->get_lif_qstate_addr(lif, type, qid));
    }

    sdk::lib::shmstore *store_ = nullptr;
    sdk::platform::utils::program_info *pinfo_ = nullptr;
    lif_devapi_double api_;
};

}    // namespace devemu_test
