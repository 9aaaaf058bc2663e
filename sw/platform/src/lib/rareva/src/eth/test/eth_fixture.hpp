// A device manager on the simulated card with its pipeline client and a
// state store, ready to build Ethernet devices from profile text; commands
// are posted on a device's page and served by one turn of the loop.
#pragma once

#include <boost/property_tree/json_parser.hpp>
#include <sstream>

#include "core/test/devicemgr_fixture.hpp"
#include "rareva/devcmd_sync.hpp"
#include "rareva/eth.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

namespace devemu_test {

class EthTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        setenv("SHMSTORE_DIR", dir_.path().c_str(), 1);
        store_ = sdk::lib::shmstore::factory();
        ASSERT_EQ(store_->create("eth_test_store", 4 << 20), sdk::SDK_RET_OK);
        cfg_.backup_store = store_;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
    }
    void TearDown() override
    {
        DeviceMgrTest::TearDown();
        sdk::lib::shmstore::destroy(store_);
        sdk::lib::shmstore::remove("eth_test_store");
        unsetenv("SHMSTORE_DIR");
    }

    // Loads a host profile of the given "eth_dev" entries.
    void load_host (const std::string &entries)
    {
        write("host.json", R"({"eth_dev": [)" + entries + "]}");
        ASSERT_EQ(dm_->LoadHostDevProfile(dir_.path() + "/host.json", ""), sdk::SDK_RET_OK);
    }

    // Any file of the card, its directories made.
    static void write_file (const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    Eth *eth (const std::string &name)
    {
        return static_cast<Eth *>(dm_->GetDevice(name));
    }

    // Posts cmd as a host driver would and turns the loop once.
    vorta_dev_cmd_comp post (Eth *dev, const vorta_dev_cmd &cmd, bool clear_done = true)
    {
        vorta_dev_cmd_regs &regs = *dev->devcmd;
        regs.cmd = cmd;
        if (clear_done) {
            devcmd_post(regs);
        } else {
            devcmd_store(regs.doorbell, VORTA_DEV_DOORBELL_POSTED);
        }
        ev_run(loop_, EVRUN_NOWAIT);
        EXPECT_EQ(devcmd_load(regs.done), 1u);
        EXPECT_EQ(devcmd_load(regs.doorbell), 0u);
        return regs.comp;
    }

    sdk::lib::shmstore *store_ = nullptr;
};

// One host PF of lif_count LIFs, with vfs VFs of one LIF each.
inline std::string
host_pf (const std::string &name, uint32_t lif_count, uint32_t vfs, const std::string &extra = "")
{
    std::ostringstream out;
    out << R"({"name": ")" << name << R"(", "dev_uuid": 1, "type": "host", )" << extra
        << R"("pcie": {"port": 0, "total_vfs": )" << vfs
        << R"(, "pf_spec": {"lif_count": )" << lif_count
        << R"(, "lif_spec": {"rxq_count": 4, "txq_count": 4, "adminq_count": 1},
                          "intr_count": 8},
             "vf_spec": {"lif_count": 1, "lif_spec": {"rxq_count": 1, "txq_count": 1,
                         "adminq_count": 1}, "intr_count": 2}}})";
    return out.str();
}

}    // namespace devemu_test
