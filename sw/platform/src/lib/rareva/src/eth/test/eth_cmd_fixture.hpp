// A host PF "eth0" (two LIFs, four VFs) on uplink 1, its devices given the
// commands' device API and their LIFs created, as after pipeline-up.
#pragma once

#include <cstring>
#include <vector>

#include "cmd_devapi_double.hpp"
#include "eth_fixture.hpp"
#include "eth/eth_pstate.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/port.hpp"

namespace devemu_test {

// Prepares a PF and its VFs so that command tests start with LIFs already created. The port is
// made before the profile that names its uplink is loaded; then each device is told its firmware
// state and given the API double before its LIFs are created. The recorded calls are cleared last,
// so a test counts only its own. The helpers fill commands and read records by byte offset, and
// run() bypasses the command page.
constexpr uint32_t UPLINK_ID = 0x11010001;
constexpr uint32_t PF_VFS = 4;

class EthCmdTest : public EthTest {
protected:
    void SetUp() override
    {
        EthTest::SetUp();
        port_ = rareva::Port::factory(UPLINK_ID, 1, false);
        port_->Init(&api_);
        api_.ports[1].config.mtu = 9216;
        api_.ports[1].config.speed = 100000;
        api_.ports[1].config.loopback_mode = 2;
        load_host(host_pf("eth0", 2, PF_VFS, profile_extra()));
        pf_ = eth("eth0");
        ASSERT_NE(pf_, nullptr);
        for (Eth *dev : devices()) {
            dev->SetFwStatus(true, false);
            dev->SetHalClient(&api_);
            for (auto &[id, lif] : dev->lif_map) {
                lif->Create();
            }
        }
        api_.calls.clear();
    }
    void TearDown() override
    {
        // The ports go last, because the devices refer to them.
        EthTest::TearDown();
        rareva::Port::destroy_all();
    }

    // Virtual, so that a derived fixture can load the PF with other profile text.
    virtual std::string profile_extra() { return R"("network": {"uplink": 1}, )"; }

    std::vector<Eth *> devices()
    {
        std::vector<Eth *> all = {pf_};
        for (uint32_t i = 0; i < PF_VFS; i++) {
            all.push_back(eth("eth0_vf_" + std::to_string(i)));
        }
        return all;
    }

    static vorta_dev_cmd command(uint8_t opcode, uint8_t ver = 0, uint16_t lif_index = 0)
    {
        vorta_dev_cmd cmd{};
        cmd.opcode = opcode;
        cmd.ver = ver;
        cmd.lif_index = lif_index;
        return cmd;
    }
    // The offset counts from the start of the command and T sets how many bytes are written, so
    // callers name the type. There is no bounds check.
    template <typename T>
    static void put(vorta_dev_cmd &cmd, size_t offset, T value)
    {
        memcpy(reinterpret_cast<uint8_t *>(&cmd) + offset, &value, sizeof(value));
    }
    template <typename T>
    static T get(const void *rec, size_t offset)
    {
        T value;
        memcpy(&value, static_cast<const uint8_t *>(rec) + offset, sizeof(value));
        return value;
    }

    // Copies in the machine's own byte order; the record must already be long enough.
    template <typename T>
    static void put_le(std::vector<uint8_t> &rec, size_t offset, T value)
    {
        memcpy(rec.data() + offset, &value, sizeof(value));
    }

    // Runs a device command straight on the device's handler, with its
    // own data area.
    uint8_t run(Eth *dev, vorta_dev_cmd cmd, vorta_dev_cmd_comp *comp = nullptr)
    {
        vorta_dev_cmd_comp local{};
        return dev->CmdHandler(&cmd, data_, comp ? comp : &local, data_);
    }

    EthLif &lif(Eth *dev, uint32_t index = 0) { return *dev->GetLifByIndex(index); }

    cmd_devapi_double api_;
    rareva::Port *port_ = nullptr;
    Eth *pf_ = nullptr;
    uint8_t data_[VORTA_DEV_CMD_DATA_SIZE] = {};
};

}    // namespace devemu_test
