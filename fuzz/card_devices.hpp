// What the device targets share: a device manager on a card image of the
// fuzzing process's own, built once with its pipeline client, a state
// store, the uplink, the P4+ programs' labels and the device API double of
// the device tests; the devices come from profile text the target gives.
// Its log lines are dropped.
#pragma once

#include <ev.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "chipprog/fresh_chip.hpp"
#include "eth/test/cmd_devapi_double.hpp"
#include "fuzz/support.hpp"
#include "kyv/kyv_db.hpp"
#include "kyv/kyv_utils.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/port.hpp"
#include "sdk/asic/pd/tuvel.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/lib/syslog_sink.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/program_info.hpp"

namespace fuzz {

constexpr uint32_t UPLINK_ID = 0x11010001;
constexpr char CARD_STORE[] = "fuzz_card_store";

// The regions of the Ethernet, pass-through and crypto devices.
constexpr const char *CARD_PARTITION = R"({"regions": [
    {"name": "lif_qstate", "size": "1M"}, {"name": "devcmd", "size": "1M"},
    {"name": "rareva", "size": "1M"}, {"name": "eth_cmb", "size": "16M"},
    {"name": "eth_dcache", "size": "1M"}, {"name": "fwupdate", "size": "1M"},
    {"name": "lif_stats", "size": "4M"}, {"name": "port_stats", "size": "1M"},
    {"name": "uplink_stats", "size": "64K"}, {"name": "cryptodev", "size": "12M"},
    {"name": "tuvel_ring_idx", "size": "4K"}, {"name": "kyv_tx_region", "size": "136M"},
    {"name": "kyv_rx_region", "size": "84M"}, {"name": "kyv_pkt_rx_rss_indir", "size": "1M"},
    {"name": "rss_indir_table", "size": "1M"}]})";

class card_devices {
public:
    // The card as the device manager finds it at start-up, before any
    // profile is loaded.
    card_devices()
    {
        dir_ = scratch_dir();
        utils::syslog_sink::set_writer([](const std::string &, int, const std::string &) {});
        setenv("RAREVA_LOG_LEVEL", "info", 1);
        utils::logger::init();
        expect(chipprog::fresh_chip(CONF_DIR).empty());
        p4pd_cfg_t rx = {"vamir/rxdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        p4pd_cfg_t tx = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        expect(p4pluspd_rxdma_init(&rx) == P4PD_SUCCESS && p4pluspd_txdma_init(&tx) == P4PD_SUCCESS);
        catalog_.memory_size = 8;
        catalog_.asics[0].type = sdk::lib::CATALOG_ASIC_TYPE_VESK;
        catalog_.board_type = "Fuzz Board";
        write("vamir/vesk/8g/hbm_mem.json", CARD_PARTITION);
        write("vamir/vesk/8g/platform_device.json",
              R"({"network": {"uplink": [{"port": 1}, {"port": 5, "oob": "true"}],
                              "mac_addr": {"base": "00:ae:cd:00:00:00", "count": 64}}})");
        write("vamir/vesk/device.json", R"({"eth_dev": []})");
        loop_ = ev_loop_new(0);
        cfg_.platform = sdk::platform::PLATFORM_TYPE_SIM;
        cfg_.cfg_path = dir_;
        cfg_.mgmt_mode = 1;
        cfg_.pipeline = "vamir";
        cfg_.catalog = &catalog_;
        cfg_.loop = loop_;
        sdk::lib::runenv::catalog_db = &catalog_;
        setenv("SHMSTORE_DIR", dir_.c_str(), 1);
        store_ = sdk::lib::shmstore::factory();
        expect(store_->create(CARD_STORE, 4 << 20) == sdk::SDK_RET_OK);
        cfg_.backup_store = store_;
        sdk::asic::pd::tuvel_test::reset();
        kyv_db_forget();
        kyv_set_supported();
    }

    // A device manager on the card as it is now, with the uplink.
    void start_manager(void)
    {
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        load_labels();
        pinfo_ = sdk::platform::utils::program_info::factory(nullptr);
        dm_->pd_client->pinfo_ = pinfo_;
        dm_->dev_api = &api_;
        port_ = rareva::Port::factory(UPLINK_ID, 1, false);
        port_->Init(&api_);
        api_.ports[1].config.mtu = 9216;
        api_.ports[1].config.speed = 100000;
    }

    // The manager gone, as at the end of its process; the card and the
    // state store stay.
    void stop_manager(void)
    {
        if (dm_) {
            dm_->pd_client->pinfo_ = nullptr;
        }
        dm_.reset();
        sdk::platform::utils::program_info::destroy(pinfo_);
        pinfo_ = nullptr;
        rareva::Port::destroy_all();
        api_.calls.clear();
    }

    // The devices of a platform profile's and a host profile's entries.
    void load (const std::string &platform, const std::string &host)
    {
        write("platform.json", platform);
        write("host.json", host);
        expect(dm_->LoadPlatformDevProfile(dir_ + "/platform.json") == sdk::SDK_RET_OK);
        expect(dm_->LoadHostDevProfile(dir_ + "/host.json", "") == sdk::SDK_RET_OK);
    }

    void hal_up(void)
    {
        dm_->SetHalClient(&api_);
        DeviceManager::hal_signal(true);
    }

    void write (const std::string &rel, const std::string &text)
    {
        std::filesystem::path path = dir_ + "/" + rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    DeviceManager &dm(void) { return *dm_; }
    devemu_test::cmd_devapi_double &api(void) { return api_; }
    struct ev_loop *loop(void) { return loop_; }
    sdk::lib::shmstore *store(void) { return store_; }
    devicemgr_cfg_s &cfg(void) { return cfg_; }

private:
    // The pass-through and crypto devices start their queues from labels
    // of the assembled programs; the loader keeps them for the process.
    void load_labels(void)
    {
        static bool loaded = false;
        if (loaded) {
            return;
        }
        PdClient *pd = dm_->pd_client;
        sdk::p4::p4_param_info_t params[] = {{"lif_stats_base", pd->mp_->start_addr("lif_stats")}};
        for (const char *set : {"rxdma_asm", "txdma_asm", "sxdma_asm"}) {
            std::string programs = std::string(CONF_DIR) + "/vamir/" + set;
            std::string handle = std::string("fuzz_") + set;
            expect(sdk::p4::p4_load_mpu_programs(handle.c_str(), programs.data(),
                                                 pd->mp_->start_addr("eth_cmb"), 1 << 20, params,
                                                 1, nullptr, false) == sdk::SDK_RET_OK);
        }
        loaded = true;
    }

    std::string dir_;
    sdk::lib::catalog catalog_{};
    devicemgr_cfg_s cfg_{};
    struct ev_loop *loop_ = nullptr;
    sdk::lib::shmstore *store_ = nullptr;
    sdk::platform::utils::program_info *pinfo_ = nullptr;
    devemu_test::cmd_devapi_double api_;
    rareva::Port *port_ = nullptr;
    std::unique_ptr<DeviceManager> dm_;
};

}    // namespace fuzz
