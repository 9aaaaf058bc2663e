// A flow-aging device on the simulated card: the memory partition with the
// age-timeout and timestamp regions, a state store, the transmit programs'
// labels and a stepped wait clock.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "chipmonitor/chip_readings.hpp"
#include "chipprog/ftl_chip_actor.hpp"
#include "core/test/devicemgr_fixture.hpp"
#include "ftl/ftl_age_clock.hpp"
#include "common/test/lif_devapi_double.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/platform/utils/program_info.hpp"

namespace devemu_test {

using namespace ftl_dev_if;

// Gives each test a simulated card with its own store and clock, and the commands to drive a
// flow-aging device on it. SetUp prepares files, store and clocks but no device: a test calls
// start_manager, then make_dev, and often bring_up_pollers, in that order, since each needs what
// the one before it made. Commands pass through cmd, which returns the status and leaves the
// completion in cpl_. TearDown takes things down in reverse, with the device first and the store
// last.
constexpr const char *FTL_PARTITION = R"({"regions": [
    {"name": "lif_qstate", "size": "1M"}, {"name": "devcmd", "size": "1M"},
    {"name": "rareva", "size": "1M"}, {"name": "eth_cmb", "size": "16M"},
    {"name": "eth_dcache", "size": "1M"}, {"name": "fwupdate", "size": "1M"},
    {"name": "lif_stats", "size": "4M"}, {"name": "ftl_dev_age_tmo", "size": "1M"}, {"name": "ftl_dev_g_mpu_ts", "size": "64K"},
    {"name": "ftl_rings", "size": "1M"}]})";

constexpr uint32_t SESSION_SCANNERS = 8;
constexpr uint32_t POLLERS = 4;
constexpr uint32_t POLLER_DEPTH = 8;

using chipprog::ftl_chip_actor;

// Owns the device, the program info and the store through plain pointers. A test that deletes dev_
// itself must set it to null, or TearDown deletes it again.
class FtlTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        write("vamir/vesk/8g/hbm_mem.json", FTL_PARTITION);
        setenv(sdk::lib::shmstore::DIR_ENV, (dir_.path() + "/store").c_str(), 1);
        store_ = sdk::lib::shmstore::factory();
        ASSERT_EQ(store_->create("ftl_test_store", 64 * 1024), sdk::SDK_RET_OK);
        cfg_.backup_store = store_;
        chipmonitor::core_freq_set(1000);
        // Dropped after the rate changes, so that a clock rate or role kept from an earlier test
        // is not used here. TearDown does the same for the clock once it has put 1100 back.
        ftl_core_clock_forget();
        ftl_role_forget();
        now_us_ = 1000000;
        // The clock returns a static member, so the lambda needs no capture. Time stands still
        // unless a test adds to now_us_.
        FtlLif::clock_us = [] { return now_us_; };
    }
    void TearDown() override
    {
        delete dev_;
        dev_ = nullptr;
        if (dm_ && dm_->pd_client) {
            // Detached first, so the manager does not keep a pointer to the program info destroyed
            // next.
            dm_->pd_client->pinfo_ = nullptr;
        }
        sdk::platform::utils::program_info::destroy(pinfo_);
        DeviceMgrTest::TearDown();
        sdk::lib::shmstore::destroy(store_);
        unsetenv(sdk::lib::shmstore::DIR_ENV);
        chipmonitor::core_freq_set(1100);
        ftl_core_clock_forget();
    }

    // The device manager on the card, with the transmit programs' labels.
    void start_manager(const char *pipeline = "vamir")
    {
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        // Set after PlatformInit, so a manager for either pipeline is first brought up from the
        // same configuration.
        dm_->pipeline = pipeline;
        load_txdma_labels();
        sdk::platform::utils::program_info::destroy(pinfo_);
        pinfo_ = sdk::platform::utils::program_info::factory(nullptr);
        dm_->pd_client->pinfo_ = pinfo_;
    }
    void load_txdma_labels(void)
    {
        // Kept for the whole process, so the programs are loaded once however many managers are
        // started. A failed assertion returns before the flag is set, and the next call tries
        // again.
        static bool loaded = false;
        if (loaded) {
            return;
        }
        std::string dir = std::string(CONF_DIR) + "/vamir/txdma_asm";
        sdk::p4::p4_param_info_t params[] = {
            {"lif_stats_base", dm_->pd_client->mp_->start_addr("lif_stats")}};
        ASSERT_EQ(sdk::p4::p4_load_mpu_programs("ftl_test_txdma", dir.data(),
                                                dm_->pd_client->mp_->start_addr("eth_cmb"),
                                                1 << 20, params, 1, nullptr, false),
                  sdk::SDK_RET_OK);
        loaded = true;
    }

    static ftl_devspec *new_spec(void)
    {
        // 8 session scanners with bursts of 64 and a 1000 us reschedule time, no conntrack
        // scanners, and 4 pollers of depth 8.
        return new ftl_devspec{"ftl", 1, SESSION_SCANNERS, 64, 1000, 0, 0, 0,
                               POLLERS, POLLER_DEPTH};
    }
    // The device created and brought past HAL-up, windows mapped or not.
    FtlLif &make_dev(sdk::platform::platform_type_t platform = sdk::platform::PLATFORM_TYPE_SIM)
    {
        dm_->pd_client->platform_ = platform;
        dev_ = new FtlDev(dm_.get(), &api_, new_spec(), dm_->pd_client, loop_);
        dev_->SetType(FTL);
        dev_->Init();
        // Takes the LIF from WAIT_HAL, where commands other than NOP are told to try again, to
        // PRE_INIT.
        DeviceManager::hal_signal(true);
        return *dev_->LifFind(0);
    }

    uint8_t cmd(ftl_devcmd &c, void *resp = nullptr)
    {
        cpl_ = {};
        return dev_->CmdHandler(&c, nullptr, &cpl_, resp);
    }
    template <typename Cmd>
    uint8_t cmd(Cmd &c, void *resp = nullptr)
    {
        // The handler sees the command as a ftl_devcmd, so a smaller type would let it read past
        // the end. The call below picks the plain overload, not this template.
        static_assert(sizeof(Cmd) == sizeof(ftl_devcmd));
        return cmd(reinterpret_cast<ftl_devcmd &>(c), resp);
    }
    uint8_t op(uint8_t opcode, uint8_t byte4 = 0)
    {
        ftl_devcmd c = {};
        c.opcode = opcode;
        // The stop and LIF reset commands take their wait flag here.
        c.data[0] = byte4;
        return cmd(c);
    }

    // The commands a flow-aging client sends, with the test's values.
    pollers_init_cmd pollers_init(uint32_t qcount = POLLERS, uint32_t qdepth = POLLER_DEPTH)
    {
        pollers_init_cmd c = {};
        c.opcode = FTL_DEVCMD_OPCODE_POLLERS_INIT;
        c.qtype = FTL_QTYPE_POLLER;
        c.pid = 7;
        c.qcount = qcount;
        c.qdepth = qdepth;
        c.wrings_base_addr = rings_addr();
        // The whole 1M region is offered, though 4 rings of 8 entries of 64 bytes use just 2048
        // bytes of it.
        c.wrings_total_sz = 1 << 20;
        return c;
    }
    static scanners_init_cmd scanners_init(uint32_t qcount = SESSION_SCANNERS,
                                           uint32_t table_sz = 100)
    {
        scanners_init_cmd c = {};
        c.opcode = FTL_DEVCMD_OPCODE_SCANNERS_INIT;
        c.qtype = FTL_QTYPE_SCANNER_SESSION;
        c.pid = 9;
        c.cos = 2;
        c.qcount = qcount;
        c.scan_addr_base = 0xc0000000ull;
        c.scan_table_sz = table_sz;
        c.scan_id_base = 1000;
        c.scan_burst_sz = 64;
        c.scan_resched_time = 100;
        c.poller_qcount = POLLERS;
        c.poller_qdepth = POLLER_DEPTH;
        return c;
    }
    uint64_t rings_addr(void) { return dm_->pd_client->mp_->start_addr("ftl_rings"); }

    // From LIF_INIT to pollers set up (QUEUES_INIT_TRANSITION).
    void bring_up_pollers(void)
    {
        ASSERT_EQ(op(FTL_DEVCMD_OPCODE_LIF_INIT), FTL_RC_SUCCESS);
        ASSERT_EQ(op(FTL_DEVCMD_OPCODE_LIF_RESET), FTL_RC_SUCCESS);
        auto p = pollers_init();
        ASSERT_EQ(cmd(p), FTL_RC_SUCCESS);
    }

    uint64_t qstate(ftl_qtype_e qtype, uint32_t qid)
    {
        // Scanner states take 256 bytes and the others 64, so scanner 2 lies 512 bytes past its
        // base and poller 2 lies 128. The comparison relies on the scanner types having the lowest
        // values.
        uint32_t sz = qtype <= FTL_QTYPE_SCANNER_CONNTRACK ? 256 : 64;
        return lif().qstate_addr_base(qtype) + uint64_t(qid) * sz;
    }
    FtlLif &lif(void) { return *dev_->LifFind(0); }

    static inline uint64_t now_us_ = 0;
    sdk::lib::shmstore *store_ = nullptr;
    sdk::platform::utils::program_info *pinfo_ = nullptr;
    lif_devapi_double api_;
    FtlDev *dev_ = nullptr;
    ftl_devcmd_cpl cpl_ = {};
};

}    // namespace devemu_test
