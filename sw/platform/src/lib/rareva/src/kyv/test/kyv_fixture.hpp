// A host PF "eth1" whose VFs are pass-through devices, on the simulated card,
// after pipeline-up: the PF's LIF initialised
// (its copy engine reaches host memory), every VF's LIF created, the
// pass-through feature supported. Commands go through the PF's command
// handler as the page would hand them over; a VF_INIT is built from a
// description of the VF's queues, its blob written into host memory.
#pragma once

#include <cstring>
#include <vector>

#include "chipprog/kyv_chip_actor.hpp"
#include "core/test/devicemgr_fixture.hpp"
#include "hostmem/hostmem.hpp"
#include "hostsim/kyv_vf.hpp"
#include "kyv/kyv_utils.hpp"
#include "kyv/kyv_db.hpp"
#include "common/test/lif_devapi_double.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/kyv_dev.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/platform/utils/program_info.hpp"

namespace devemu_test {

// Returns one JSON object without the enclosing array, so callers can join several with commas
// before bring_up() wraps them. Tests rely on these counts (8 interrupts for the PF; 4 interrupts
// and 2 queues each way for a VF), and one test replaces fragments of the text, so the spacing
// matters too. Other values of vf_lifs than 1 serve to provoke a refusal.
inline std::string
kyv_pf (const std::string &name, uint32_t vfs, uint32_t vf_lifs = 1)
{
    return R"({"name": ")" + name + R"(", "dev_uuid": 2, "type": "host",
        "pcie": {"port": 0, "total_vfs": )" + std::to_string(vfs) + R"(, "vf_type": "kyv",
        "pf_spec": {"lif_count": 1, "intr_count": 8,
                    "lif_spec": {"rxq_count": 4, "txq_count": 4, "adminq_count": 1}},
        "vf_spec": {"lif_count": )" + std::to_string(vf_lifs) + R"(, "intr_count": 4,
                    "lif_spec": {"rxq_count": 2, "txq_count": 2}}}})";
}

using vf_desc = hostsim::kyv_vf_init;

// A test calls bring_up() first and then sends commands with run() or vf_init(). The helpers
// vf_init(), pf_hw_lif() and lif() are fixed to a PF named "eth1", so a test that uses them must
// include that entry.
class KyvTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        // Set before the store is created and unset in TearDown(), so the store lives in this
        // test's own directory.
        setenv("SHMSTORE_DIR", dir_.path().c_str(), 1);
        store_ = sdk::lib::shmstore::factory();
        ASSERT_EQ(store_->create("kyv_test_store", 4 << 20), sdk::SDK_RET_OK);
        // The configuration must name the backup store before the device manager is built from it.
        cfg_.backup_store = store_;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        pd_ = dm_->pd_client;
        // Needs pd_, since the load addresses come from its memory partitions.
        load_stage0_labels();
        pinfo_ = sdk::platform::utils::program_info::factory(nullptr);
        pd_->pinfo_ = pinfo_;
        // The database and the feature flag are reached through free functions rather than through
        // dm_, so what an earlier test left there is dropped by hand.
        kyv_db_forget();
        kyv_set_supported();
        ASSERT_EQ(hostmem::clear(), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        kyv_clear_supported();
        kyv_reset_coal_params();
        // The client lets go of the program info before it is destroyed, so no dangling pointer is
        // left behind during the base teardown.
        pd_->pinfo_ = nullptr;
        sdk::platform::utils::program_info::destroy(pinfo_);
        DeviceMgrTest::TearDown();
        // The store outlives the base teardown because the device manager was configured with a
        // pointer to it.
        sdk::lib::shmstore::destroy(store_);
        sdk::lib::shmstore::remove("kyv_test_store");
        unsetenv("SHMSTORE_DIR");
    }

    // The pass-through labels of the three stage-0 programs.
    void load_stage0_labels()
    {
        // The programs are loaded once per process, not once per test. The flag is set after the
        // last set has loaded, so a failed load is tried again by the next test.
        static bool loaded = false;
        if (loaded) {
            return;
        }
        sdk::p4::p4_param_info_t params[] = {{"lif_stats_base", pd_->mp_->start_addr("lif_stats")}};
        for (const char *set : {"rxdma_asm", "txdma_asm", "sxdma_asm"}) {
            // Not const, because the loader is given a mutable pointer to the path.
            std::string dir = std::string(CONF_DIR) + "/vamir/" + set;
            std::string handle = std::string("kyv_test_") + set;
            ASSERT_EQ(sdk::p4::p4_load_mpu_programs(handle.c_str(), dir.data(),
                                                    pd_->mp_->start_addr("eth_cmb"), 1 << 20,
                                                    params, 1, nullptr, false),
                      sdk::SDK_RET_OK);
        }
        loaded = true;
    }

    // The host profile of the given entries, brought up as after
    // pipeline-up.
    void bring_up(const std::string &entries)
    {
        write("host.json", R"({"eth_dev": [)" + entries + "]}");
        ASSERT_EQ(dm_->LoadHostDevProfile(dir_.path() + "/host.json", ""), sdk::SDK_RET_OK);
        dm_->SetHalClient(&api_);
        // PFs come first: their LIFs are created and initialised before any pass-through LIF is
        // created, since each of those refers to its PF's LIF.
        for (Device *d : dm_->GetDevicesByType(ETH)) {
            auto *eth = static_cast<Eth *>(d);
            for (auto &[id, lif] : eth->lif_map) {
                lif->Create();
                vorta_dev_cmd init{};
                init.opcode = VORTA_CMD_LIF_INIT;
                ASSERT_EQ(lif->CmdInit(&init, nullptr, nullptr, nullptr), VORTA_RC_SUCCESS);
            }
        }
        for (Device *d : dm_->GetDevicesByType(KYV)) {
            // Stands for the event that the device API is up; it moves the VF's LIF to the created
            // state.
            static_cast<KyvDev *>(d)->HalEventHandler(true);
        }
        // Forgets the API calls made during bring-up, so that a test sees just its own.
        api_.calls.clear();
    }

    // Gives null for an unknown name. The cast is unchecked, so the name must belong to a
    // pass-through device.
    KyvDev *kyv(const std::string &name)
    {
        return static_cast<KyvDev *>(dm_->GetDevice(name));
    }
    Eth *eth(const std::string &name) { return static_cast<Eth *>(dm_->GetDevice(name)); }

    // A pass-through command through the PF's handler; data is the page's
    // command data.
    status_code_t run(const std::string &pf, uint16_t vf, const std::vector<uint8_t> &rec,
                      std::vector<uint8_t> &data, vorta_dev_cmd_comp *comp_out = nullptr)
    {
        vorta_dev_cmd cmd = hostsim::kyv_message(vf, rec);
        vorta_dev_cmd_comp comp{};
        // Growing keeps the bytes the caller put in and fills the rest with zeros. The same buffer
        // is both request and answer, so the input may be overwritten by the call.
        data.resize(4096);
        status_code_t status = eth(pf)->CmdHandler(&cmd, data.data(), &comp, data.data());
        if (comp_out != nullptr) {
            *comp_out = comp;
        }
        return status;
    }
    // For callers that need the status and neither command data nor the answer.
    status_code_t run(const std::string &pf, uint16_t vf, const std::vector<uint8_t> &rec)
    {
        std::vector<uint8_t> data;
        return run(pf, vf, rec, data);
    }

    // VF_INIT of the description, its blob in the PF's host memory.
    status_code_t vf_init(const vf_desc &d, uint16_t vf = 0, vorta_dev_cmd_comp *comp = nullptr)
    {
        const std::vector<uint8_t> b = d.blob();
        // EXPECT rather than ASSERT, because the ASSERT macros can only be used in functions that
        // return void.
        EXPECT_EQ(hostmem::write(hostmem::tagged_addr(d.blob_addr, pf_hw_lif()), b.data(),
                                 b.size()),
                  sdk::SDK_RET_OK);
        // A local copy, as run() resizes the buffer and lets the handler write into it.
        std::vector<uint8_t> data = d.cfg();
        return run("eth1", vf, d.record(), data, comp);
    }
    uint16_t pf_hw_lif() { return uint16_t(eth("eth1")->GetLifByIndex(0)->hal_lif_info.lif_id); }

    KyvLif &lif(uint16_t vf = 0) { return *kyv("eth1_kyv_" + std::to_string(vf))->Lif(); }

    // The pass-through programs serving the LIF's active queues.
    static chipprog::kyv_chip_actor chip_actor(KyvLif &l)
    {
        // The queue addresses are collected once from the active counts at the time of the call.
        // Take the actor after VF_INIT, and take a new one if the counts change.
        std::vector<uint64_t> tx, rx;
        for (uint8_t q = 0; q < l.num_active_txq; q++) {
            tx.push_back(l.QstateAddr(KYV_QTYPE_TX_PKT, q));
        }
        for (uint8_t q = 0; q < l.num_active_rxq; q++) {
            rx.push_back(l.QstateAddr(KYV_QTYPE_RX_PKT, q));
        }
        return chipprog::kyv_chip_actor(tx, rx);
    }

    // Returns a copy of the queue's 64 bytes of state, so call it again after a command to see the
    // change.
    std::vector<uint8_t> qstate(KyvLif &l, uint8_t type, uint8_t qid)
    {
        std::vector<uint8_t> b(64);
        sdk::lib::pal_mem_rd(l.QstateAddr(type, qid), b.data(), b.size(), 0);
        return b;
    }
    static std::vector<uint8_t> mem(uint64_t addr, size_t n)
    {
        std::vector<uint8_t> b(n);
        sdk::lib::pal_mem_rd(addr, b.data(), n, 0);
        return b;
    }

    lif_devapi_double api_;
    sdk::lib::shmstore *store_ = nullptr;
    // Borrowed from dm_, unlike store_ and pinfo_, which this fixture creates and destroys itself.
    PdClient *pd_ = nullptr;
    sdk::platform::utils::program_info *pinfo_ = nullptr;
};

}    // namespace devemu_test
