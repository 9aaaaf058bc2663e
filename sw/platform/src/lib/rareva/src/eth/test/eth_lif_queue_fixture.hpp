// A LIF whose host driver has initialised it, with its queue states in card
// memory, its EQ tables and a CMB: the queue and RDMA commands' tests.
#pragma once

#include <cstring>
#include <vector>

#include "chipsim/chipsim.hpp"
#include "eth_lif_fixture.hpp"
#include "rareva/vorta_qcmds.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/program_info.hpp"

namespace devemu_test {

// The host address the tests give as a ring's base. Its low 12 bits are clear, and it lies far
// below bit 52, so a tag can be ORed onto it without touching the address.
constexpr uint64_t HOST_RING = 0x10000;
// What a queue state carries on top of a host address: the hardware LIF id from bit 52 up, and bit
// 63. A ring base of 2^52 or more would run into the id, and Q_INIT refuses it.
constexpr uint64_t HOST_TAG = (uint64_t(LIF_BASE) << 52) | (1ull << 63);
// Exactly 256 descriptors of 16 bytes, so a ring of that size fits from offset 0 and from no later
// offset.
constexpr uint32_t LIF_CMB_SIZE = 4096;

class EthLifQueueTest : public EthLifTest {
protected:
    // The queue counts must be in the spec before make_lifs creates the LIFs. The log restarts
    // last, so calls made during set-up stay out of what a test compares.
    void SetUp() override
    {
        EthLifTest::SetUp();
        spec_->eq_count = 2;
        spec_->rdma_sq_count = 2;
        spec_->rdma_rq_count = 2;
        spec_->rdma_cq_count = 4;
        spec_->rdma_eq_count = 2;
        spec_->rdma_adminq_count = 1;
        spec_->rdma_key_count = 2;
        make_lifs(&api_);
        for (uint32_t i = 0; i < spec_->lif_count; i++) {
            program_queues(lif(i));
            // Q_INIT is refused on a LIF that is only created, so the state is set here by hand in
            // place of a LIF init command.
            lif(i).lif_pstate->state = LIF_STATE_INIT;
        }
        EthLif &l = lif(0);
        // Event queue entries are 16 bytes, so entry 1 lies at base + 16 and the spec's two queues
        // fill half of each table.
        res_[0].rx_eq_base = l.rareva_region->alloc_64B_aligned(64);
        res_[0].tx_eq_base = l.rareva_region->alloc_64B_aligned(64);
        res_[0].cmb_mem_size = LIF_CMB_SIZE;
        load_stage0_labels();
        pinfo_ = sdk::platform::utils::program_info::factory(nullptr);
        pd_->pinfo_ = pinfo_;
        chipsim::log_start();
    }
    void TearDown() override
    {
        // The device still points at the program info, so the pointer is cleared before the object
        // goes and the base class's teardown cannot reach freed memory.
        pd_->pinfo_ = nullptr;
        sdk::platform::utils::program_info::destroy(pinfo_);
        EthLifTest::TearDown();
    }

    // The labels of the bundled receive and transmit programs, which the
    // queue states start from. The loader keeps them for the process; the
    // programs' text is not written.
    void load_stage0_labels()
    {
        // Set only after both sets have loaded. A failed ASSERT leaves just this function, so the
        // next test tries again.
        static bool loaded = false;
        if (loaded) {
            return;
        }
        sdk::p4::p4_param_info_t params[] = {{"lif_stats_base", pd_->mp_->start_addr("lif_stats")}};
        for (const char *set : {"rxdma_asm", "txdma_asm"}) {
            std::string dir = std::string(CONF_DIR) + "/vamir/" + set;
            std::string handle = std::string("ethlif_test_") + set;
            ASSERT_EQ(sdk::p4::p4_load_mpu_programs(handle.c_str(), dir.data(),
                                                    pd_->mp_->start_addr("eth_cmb"), 1 << 20,
                                                    params, 1, nullptr, false),
                      sdk::SDK_RET_OK);
        }
        loaded = true;
    }

    static vorta_q_init_cmd q_init(uint8_t type, uint32_t index, uint16_t flags = 0,
                                   uint8_t ver = 0)
    {
        // Fields not named below stay zero: the command goes to LIF 0 and has no scatter-gather
        // ring.
        vorta_q_init_cmd c{};
        c.opcode = VORTA_CMD_Q_INIT;
        c.type = type;
        c.ver = ver;
        c.index = index;
        c.flags = flags;
        // A power of two: 4 means 16 descriptors.
        c.ring_size = 4;
        c.ring_base = HOST_RING;
        c.cq_ring_base = HOST_RING + 0x1000;
        c.pid = 5;
        return c;
    }
    // Runs the command through the LIF's dispatcher; the completion.
    template <typename Cmd, typename Comp = vorta_q_init_comp>
    Comp run(Cmd cmd, status_code_t *status = nullptr)
    {
        Comp comp{};
        uint8_t resp[1912];
        // lif_index picks the LIF object here, in place of the device's own dispatch. The returned
        // status is separate from the one in the completion.
        status_code_t s = lif(cmd.lif_index).CmdHandler(&cmd, nullptr, &comp, resp);
        if (status != nullptr) {
            *status = s;
        }
        return comp;
    }
    status_code_t status_of(const vorta_q_init_cmd &cmd)
    {
        status_code_t s;
        run(cmd, &s);
        return s;
    }
    status_code_t q_control(uint8_t type, uint32_t index, uint8_t oper)
    {
        // An oper of 1 enables and 0 disables; 2 is accepted but leaves the enable bit alone.
        vorta_q_control_cmd c{};
        c.opcode = VORTA_CMD_Q_CONTROL;
        c.type = type;
        c.index = index;
        c.oper = oper;
        status_code_t s;
        run(c, &s);
        return s;
    }

    uint64_t qstate_addr(uint32_t qtype, uint32_t qid, uint32_t lif_id = LIF_BASE)
    {
        // Takes the hardware id, not the index that lif() takes: the second LIF is LIF_BASE + 1.
        return uint64_t(pd_->lm_->get_lif_qstate_addr(lif_id, qtype, qid));
    }
    std::vector<uint8_t> card(uint64_t addr, uint32_t size)
    {
        std::vector<uint8_t> bytes(size);
        sdk::lib::pal_mem_rd(addr, bytes.data(), size, 0);
        return bytes;
    }
    std::vector<uint8_t> qstate(uint32_t qtype, uint32_t qid, uint32_t size,
                                uint32_t lif_id = LIF_BASE)
    {
        return card(qstate_addr(qtype, qid, lif_id), size);
    }
    static uint64_t u64_at(const std::vector<uint8_t> &b, uint32_t off)
    {
        uint64_t v;
        // Copied because fields may sit at unaligned offsets, such as 44. The caller must leave
        // eight bytes after off.
        memcpy(&v, b.data() + off, sizeof(v));
        return v;
    }
    static uint32_t u32_at(const std::vector<uint8_t> &b, uint32_t off)
    {
        uint32_t v;
        memcpy(&v, b.data() + off, sizeof(v));
        return v;
    }
    uint8_t pc_offset(const char *program, const char *label)
    {
        uint8_t pc = 0;
        EXPECT_GE(sdk::asic::get_pc_offset(pd_->pinfo_, program, label, &pc), 0) << label;
        return pc;
    }
    // The chip's calls of that kind, as (address, length, mode).
    std::vector<std::vector<uint64_t>> chip_calls(chipsim::call_e kind)
    {
        std::vector<std::vector<uint64_t>> out;
        for (const auto &c : chipsim::calls()) {
            if (c.call == kind) {
                // Log order is kept, so comparing the whole list also checks the sequence of
                // calls.
                out.push_back({c.addr, c.length, c.mode});
            }
        }
        return out;
    }
    std::vector<std::vector<uint64_t>> doorbells()
    {
        std::vector<std::vector<uint64_t>> out;
        for (const auto &c : chipsim::calls()) {
            if (c.call == chipsim::call_e::DOORBELL) {
                // As (LIF id, queue type, mode, queue id from bit 24): transmit queue 1 gives 1 <<
                // 24 as the last value.
                out.push_back({c.table_id, c.index, c.mode, c.addr});
            }
        }
        return out;
    }

    sdk::platform::utils::program_info *pinfo_ = nullptr;
};

}    // namespace devemu_test
