// A configuration directory on the simulated card for the device manager:
// a board catalog of a simulated vesk board with 8 GiB, the memory
// partition (with the pass-through VFs' regions last), both device profiles, and the P4+ table maps loaded.
#pragma once

#include <ev.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "callrecord/callrecord.hpp"
#include "chipprog/fresh_chip.hpp"
#include "chipsim/chipsim.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/port.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/test/support.hpp"
#include "common/test/syslog_capture.hpp"

namespace devemu_test {

// Start-up looks regions up by name and throws when it misses one it needs, fwupdate for instance,
// so removing an entry here can break each test that calls Init.
constexpr const char *PARTITION = R"({"regions": [
    {"name": "lif_qstate", "size": "1M"}, {"name": "devcmd", "size": "1M"},
    {"name": "rareva", "size": "1M"}, {"name": "eth_cmb", "size": "16M"},
    {"name": "eth_dcache", "size": "1M"}, {"name": "fwupdate", "size": "1M"},
    {"name": "lif_stats", "size": "4M"}, {"name": "port_stats", "size": "1M"},
    {"name": "uplink_stats", "size": "64K"}, {"name": "kyv_tx_region", "size": "136M"},
    {"name": "kyv_rx_region", "size": "84M"}, {"name": "kyv_pkt_rx_rss_indir", "size": "1M"},
    {"name": "rss_indir_table", "size": "1M"}]})";

// Port 5 is marked oob with the string "true", not with a JSON boolean. Base and count give the
// addresses 00:ae:cd:00:00:00 to 00:ae:cd:00:00:0f.
constexpr const char *PLATFORM_PROFILE = R"({
    "network": {"uplink": [{"port": 1}, {"port": 5, "oob": "true"}],
                "mac_addr": {"base": "00:ae:cd:00:00:00", "count": 16}}})";

constexpr const char *HOST_PROFILE = R"({"eth_dev": []})";

class DeviceMgrTest : public ::testing::Test {
protected:
    // Leaves dm_ empty: a test or a derived fixture builds the manager itself, once it has
    // adjusted cfg_, catalog_ or the files.
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        p4pd_cfg_t rx = {"vamir/rxdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        p4pd_cfg_t tx = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        ASSERT_EQ(p4pluspd_rxdma_init(&rx), P4PD_SUCCESS);
        ASSERT_EQ(p4pluspd_txdma_init(&tx), P4PD_SUCCESS);
        catalog_.memory_size = 8;
        catalog_.asics[0].type = sdk::lib::CATALOG_ASIC_TYPE_VESK;
        catalog_.board_type = "Test Board";
        write("vamir/vesk/8g/hbm_mem.json", PARTITION);
        write("vamir/vesk/8g/platform_device.json", PLATFORM_PROFILE);
        write("vamir/vesk/device.json", HOST_PROFILE);
        // A loop apart from libev's default one, so that no watcher of an earlier test is left on
        // it.
        loop_ = ev_loop_new(0);
        cfg_.platform = sdk::platform::PLATFORM_TYPE_SIM;
        cfg_.cfg_path = dir_.path();
        cfg_.mgmt_mode = 1;
        cfg_.pipeline = "vamir";
        cfg_.catalog = &catalog_;
        cfg_.loop = loop_;
        // The run environment's feature queries (HII at HAL up) read the
        // same board.
        sdk::lib::runenv::catalog_db = &catalog_;
    }
    void TearDown() override
    {
        // The manager goes first, because it was given loop_ and catalog_ and must not outlive the
        // loop destroyed below.
        dm_.reset();
        // This global lives on after the test, while catalog_ ends with the fixture.
        sdk::lib::runenv::catalog_db = nullptr;
        ev_loop_destroy(loop_);
        callrecord::reset();
        chipsim::reset();
    }

    // Takes a path relative to the configuration directory, creates the missing directories and
    // replaces an existing file, so a test can overwrite what SetUp wrote. The temporary stream is
    // closed at the end of its statement, so the text is in the file on return.
    void write(const std::string &rel, const std::string &text)
    {
        std::filesystem::path path = dir_.path() + "/" + rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    sdk::test::temp_dir dir_{"devicemgr"};
    syslog_capture log_;
    sdk::lib::catalog catalog_{};
    devicemgr_cfg_s cfg_{};
    // Stays null when an assertion ends SetUp early. TearDown runs even then, and ev_loop_destroy
    // accepts null.
    struct ev_loop *loop_ = nullptr;
    std::unique_ptr<DeviceManager> dm_;
};

}    // namespace devemu_test
