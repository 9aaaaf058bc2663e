// A host PF "eth1" whose VFs are pass-through devices, on the simulated card,
// after pipeline-up: the PF's LIF initialised
// (its copy engine reaches host memory), every VF's LIF created, the
// pass-through feature supported. Commands go through the PF's command
// handler as the page would hand them over; a VF_INIT is built from a
// description of the VF's queues, its blob written into host memory.
#pragma once

#include <cstring>
#include <vector>

#include "devicemgr_fixture.hpp"
#include "hostmem/hostmem.hpp"
#include "kyv/kyv_utils.hpp"
#include "kyv_db.hpp"
#include "lif_devapi_double.hpp"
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

// Builds the pieces of a VF_INIT from one description and carries them through the PF's command
// handler. The profile text made here goes to bring_up(), which loads it and readies the PF's LIFs
// and then the VFs. vf_init() then places the blob in host memory and passes the record and the
// configuration to run(). Tests change single fields of the description beforehand and read the
// outcome back from queue state, memory or the recorded API calls.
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

// The VF's queues as its driver describes them in VF_INIT.
struct vf_desc {
    struct txq {
        uint64_t ring = 0x100000, comp = 0x110000;
        uint16_t size = 1024, pindex = 3, cindex = 2, comp_pindex = 1, gen = 1, comp_gen = 0;
        uint16_t intr = 0;
    };
    // Two receive rings share one completion ring; by default the second has size 0 and its
    // indexes and generation are 0.
    struct rxq {
        uint64_t ring1 = 0x200000, ring2 = 0x210000, comp = 0x220000;
        uint16_t r1_pindex = 5, r1_cindex = 4, r2_pindex = 0, r2_cindex = 0;
        uint16_t r1_size = 1024, r2_size = 0, comp_pindex = 7, type0_len = 2048;
        uint16_t r1_type1_len = 0, r2_type1_len = 0;
        uint8_t intr = 1, r1_gen = 1, r2_gen = 0, comp_gen = 1;
    };
    struct intr {
        uint8_t imr = 0, pending = 0;
        uint16_t level = 0;
        uint32_t rate = 0;
    };

    uint8_t version = 1;
    // The size the record claims. The record itself stays 56 bytes long, so a test can claim
    // another size without changing the buffer.
    uint16_t cfg_size = 56;
    uint32_t dma_buf_size = 4096;
    uint64_t blob_addr = 0x40000;
    uint32_t intr_type = 3;
    uint8_t automask = 0;
    uint64_t stats_addr = 0x50000, status_addr = 0x51000;
    uint16_t stats_size = 512, status_size = 128;
    uint16_t mtu = 1500;
    uint32_t hash_types = 0x1;
    uint8_t hash_func = 1, key_size = 40, indir_size = 4;
    std::vector<uint8_t> indir = {0, 1, 0, 1};
    std::vector<txq> txqs = std::vector<txq>(2);
    std::vector<rxq> rxqs = std::vector<rxq>(2);
    std::vector<intr> intrs = std::vector<intr>(4);
    // The counts the configuration claims (default: the records').
    int num_txq = -1, num_rxq = -1, num_intrs = -1;

    // A negative override means the number of records. Since the offsets below use these counts,
    // an override also moves the sections that follow.
    uint32_t ntx() const { return num_txq < 0 ? uint32_t(txqs.size()) : uint32_t(num_txq); }
    uint32_t nrx() const { return num_rxq < 0 ? uint32_t(rxqs.size()) : uint32_t(num_rxq); }
    uint32_t nintr() const { return num_intrs < 0 ? uint32_t(intrs.size()) : uint32_t(num_intrs); }
    // The transmit records follow 8 bytes of hash settings, a 40-byte key and a 128-byte
    // indirection table: 8 + 40 + 128 = 176.
    uint16_t tx_offset() const { return 176; }
    // With two transmit queues the receive records start at 176 + 80 = 256, and with two receive
    // queues the interrupt records start at 256 + 112 = 368.
    uint16_t rx_offset() const { return uint16_t(176 + 40 * ntx()); }
    uint16_t intr_offset() const { return uint16_t(rx_offset() + 56 * nrx()); }

    // Writes the value in the host's byte order and grows the buffer with zeros when it would end
    // too early. The width comes from T, so where a caller lets T be deduced, changing a field's
    // type changes how many bytes are written. memcpy lets the offset be unaligned.
    template <typename T>
    static void put(std::vector<uint8_t> &b, size_t at, T v)
    {
        if (b.size() < at + sizeof(v)) {
            b.resize(at + sizeof(v));
        }
        memcpy(b.data() + at, &v, sizeof(v));
    }

    // The 56-byte pass-through record.
    std::vector<uint8_t> record() const
    {
        // Zero-filled, so the last eight bytes, 48 to 55, stay zero.
        std::vector<uint8_t> r(56);
        r[0] = 2;
        r[1] = version;
        put<uint16_t>(r, 2, cfg_size);
        put<uint32_t>(r, 4, dma_buf_size);
        put<uint64_t>(r, 8, blob_addr);
        put<uint32_t>(r, 16, intr_type);
        r[20] = automask;
        r[21] = 0;
        put<uint16_t>(r, 22, tx_offset());
        put<uint16_t>(r, 24, rx_offset());
        put<uint16_t>(r, 26, intr_offset());
        put<uint16_t>(r, 28, stats_size);
        put<uint16_t>(r, 30, status_size);
        put<uint64_t>(r, 32, stats_addr);
        put<uint64_t>(r, 40, status_addr);
        return r;
    }
    // The VF configuration in the command data.
    std::vector<uint8_t> cfg() const
    {
        // As large as the data area run() hands to the handler. Apart from the three counts and
        // the MTU it is zero.
        std::vector<uint8_t> d(4096);
        put<uint32_t>(d, 8, ntx());
        put<uint32_t>(d, 12, nrx());
        put<uint32_t>(d, 16, nintr());
        put<uint16_t>(d, 20, mtu);
        return d;
    }
    // Lays out the settings, key and indirection table, then the transmit, receive and interrupt
    // records at the offsets the record announces. With the defaults this gives 176 + 80 + 112 +
    // 32 = 400 bytes.
    std::vector<uint8_t> blob() const
    {
        std::vector<uint8_t> b(176 + 40 * txqs.size() + 56 * rxqs.size() + 8 * intrs.size());
        put<uint32_t>(b, 0, hash_types);
        b[4] = hash_func;
        b[5] = key_size;
        b[6] = indir_size;
        // All 40 key bytes are written, 0xA0 to 0xC7, whatever key_size claims.
        for (size_t i = 0; i < 40; i++) {
            b[8 + i] = uint8_t(0xA0 + i);
        }
        // Capped at the table's 128 bytes so that a longer vector cannot run into the transmit
        // records. indir_size is a separate field and does not follow the vector's length.
        memcpy(b.data() + 48, indir.data(), std::min<size_t>(indir.size(), 128));
        for (size_t q = 0; q < txqs.size(); q++) {
            const txq &t = txqs[q];
            const size_t o = tx_offset() + 40 * q;
            // The field types set the widths here. Bytes 16 to 23 and 26 to 27 of each record are
            // not written and stay zero.
            put(b, o, t.ring);
            put(b, o + 8, t.comp);
            put(b, o + 24, t.size);
            put(b, o + 28, t.pindex);
            put(b, o + 30, t.cindex);
            put(b, o + 32, t.comp_pindex);
            put(b, o + 34, t.gen);
            put(b, o + 36, t.comp_gen);
            put(b, o + 38, t.intr);
        }
        for (size_t q = 0; q < rxqs.size(); q++) {
            const rxq &r = rxqs[q];
            const size_t o = rx_offset() + 56 * q;
            put(b, o, r.ring1);
            put(b, o + 8, r.ring2);
            put(b, o + 16, r.comp);
            put(b, o + 32, r.r1_pindex);
            put(b, o + 34, r.r1_cindex);
            put(b, o + 36, r.r2_pindex);
            put(b, o + 38, r.r2_cindex);
            put(b, o + 40, r.r1_size);
            put(b, o + 42, r.r2_size);
            put(b, o + 44, r.comp_pindex);
            put(b, o + 46, r.type0_len);
            put(b, o + 48, r.r1_type1_len);
            put(b, o + 50, r.r2_type1_len);
            // The last four bytes of the 56-byte record are single-byte fields, so they are stored
            // directly.
            b[o + 52] = r.intr;
            b[o + 53] = r.r1_gen;
            b[o + 54] = r.r2_gen;
            b[o + 55] = r.comp_gen;
        }
        for (size_t i = 0; i < intrs.size(); i++) {
            const size_t o = intr_offset() + 8 * i;
            b[o] = intrs[i].imr;
            b[o + 1] = intrs[i].pending;
            put(b, o + 2, intrs[i].level);
            put(b, o + 4, intrs[i].rate);
        }
        return b;
    }
};

// Gives every test its own store and device manager. It also switches on the pass-through support
// flag and empties host memory, so a test calls bring_up() with its profile before it sends
// commands.
class KyvTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        // Set before the store is created, so that the store lands in the test's own directory.
        setenv("SHMSTORE_DIR", dir_.path().c_str(), 1);
        store_ = sdk::lib::shmstore::factory();
        ASSERT_EQ(store_->create("kyv_test_store", 4 << 20), sdk::SDK_RET_OK);
        // The manager is rebuilt from cfg_ after this, as the one before it was configured without
        // the store.
        cfg_.backup_store = store_;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
        dm_->PlatformInit(&cfg_);
        pd_ = dm_->pd_client;
        load_stage0_labels();
        pinfo_ = sdk::platform::utils::program_info::factory(nullptr);
        // The client borrows the program information; the fixture owns it and takes the pointer
        // back in TearDown().
        pd_->pinfo_ = pinfo_;
        kyv_db_forget();
        kyv_set_supported();
        ASSERT_EQ(hostmem::clear(), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        kyv_clear_supported();
        kyv_reset_coal_params();
        // The client's pointer is cleared before the object is destroyed, so the base class's
        // teardown cannot reach freed memory through it.
        pd_->pinfo_ = nullptr;
        sdk::platform::utils::program_info::destroy(pinfo_);
        DeviceMgrTest::TearDown();
        // cfg_ refers to the store, so it outlives the base class's teardown. The directory
        // variable stays set until the store has been removed by name.
        sdk::lib::shmstore::destroy(store_);
        sdk::lib::shmstore::remove("kyv_test_store");
        unsetenv("SHMSTORE_DIR");
    }

    // The pass-through labels of the three stage-0 programs.
    void load_stage0_labels()
    {
        // The programs are loaded once per process and later tests reuse them. A failed assertion
        // leaves this false, so the next test tries again.
        static bool loaded = false;
        if (loaded) {
            return;
        }
        sdk::p4::p4_param_info_t params[] = {{"lif_stats_base", pd_->mp_->start_addr("lif_stats")}};
        for (const char *set : {"rxdma_asm", "txdma_asm", "sxdma_asm"}) {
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
        // The entries go inside a JSON array, so several PFs are passed as one string separated by
        // commas.
        write("host.json", R"({"eth_dev": [)" + entries + "]}");
        ASSERT_EQ(dm_->LoadHostDevProfile(dir_.path() + "/host.json", ""), sdk::SDK_RET_OK);
        dm_->SetHalClient(&api_);
        // The PFs come first: a VF's commands go through its PF, whose LIF must already be
        // initialised to reach host memory.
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
            static_cast<KyvDev *>(d)->HalEventHandler(true);
        }
        // Drops the calls made while coming up, so a test counts those of its own commands.
        api_.calls.clear();
    }

    // The cast is unchecked, so the name has to belong to a pass-through device, such as
    // "eth1_kyv_0".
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
        vorta_dev_cmd cmd{};
        cmd.opcode = VORTA_CMD_KYV_MESSAGE;
        cmd.lif_index = vf;
        // At most 56 bytes are copied into the zeroed command; a shorter record leaves the rest
        // zero.
        memcpy(reinterpret_cast<uint8_t *>(&cmd) + KYV_CMD_OFFSET, rec.data(),
               std::min<size_t>(rec.size(), 56));
        vorta_dev_cmd_comp comp{};
        // The caller's vector is resized and used as both input and output, so whatever the
        // handler returns overwrites the request.
        data.resize(4096);
        status_code_t status = eth(pf)->CmdHandler(&cmd, data.data(), &comp, data.data());
        if (comp_out != nullptr) {
            *comp_out = comp;
        }
        return status;
    }
    status_code_t run(const std::string &pf, uint16_t vf, const std::vector<uint8_t> &rec)
    {
        // For callers that need the status alone: the command data starts as zeros and is
        // discarded along with the completion.
        std::vector<uint8_t> data;
        return run(pf, vf, rec, data);
    }

    // VF_INIT of the description, its blob in the PF's host memory.
    status_code_t vf_init(const vf_desc &d, uint16_t vf = 0, vorta_dev_cmd_comp *comp = nullptr)
    {
        const std::vector<uint8_t> b = d.blob();
        // The address is tagged with the PF's hardware LIF, so the blob lies in that PF's host
        // memory. This is EXPECT because a gtest ASSERT cannot be used in a function that returns
        // a value.
        EXPECT_EQ(hostmem::write(hostmem::tagged_addr(d.blob_addr, pf_hw_lif()), b.data(),
                                 b.size()),
                  sdk::SDK_RET_OK);
        std::vector<uint8_t> data = d.cfg();
        return run("eth1", vf, d.record(), data, comp);
    }
    // Needs bring_up() to have loaded "eth1", as it reads the ID from that device's first LIF.
    uint16_t pf_hw_lif() { return uint16_t(eth("eth1")->GetLifByIndex(0)->hal_lif_info.lif_id); }

    KyvLif &lif(uint16_t vf = 0) { return *kyv("eth1_kyv_" + std::to_string(vf))->Lif(); }

    // Returns a copy of the queue's 64-byte state, so it has to be read again after a further
    // command.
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

    // Records the device API calls; bring_up() hands it to the manager.
    lif_devapi_double api_;
    sdk::lib::shmstore *store_ = nullptr;
    PdClient *pd_ = nullptr;
    sdk::platform::utils::program_info *pinfo_ = nullptr;
};

}    // namespace devemu_test
