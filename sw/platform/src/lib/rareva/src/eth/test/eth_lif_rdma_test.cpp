// The RDMA queue commands: the control blocks they write, for which LIF,
// and what they refuse.
#include <gtest/gtest.h>

#include <algorithm>

#include "eth_lif_queue_fixture.hpp"
#include "irq/intr.hpp"
#include "sdk/platform/rdmamgr/rdmamgr.hpp"

namespace devemu_test {
namespace {

// An RDMA manager whose LIFs' key tables lie where the test says.
class key_table_rdmamgr : public sdk::platform::rdmamgr {
public:
    explicit key_table_rdmamgr(uint64_t base) : base_(base) {}
    sdk_ret_t lif_init(uint32_t, uint32_t, uint32_t, uint32_t, uint64_t, uint32_t,
                       uint32_t) override
    {
        return sdk::SDK_RET_OK;
    }
    uint64_t rdma_get_pt_base_addr(uint32_t) override { return 0; }
    uint64_t rdma_get_kt_base_addr(uint32_t) override { return base_; }

private:
    uint64_t base_;
};

class EthLifRdmaTest : public EthLifQueueTest {
protected:
    static vorta_rdma_queue_cmd rdma(uint8_t opcode, uint32_t qid, uint32_t cid,
                                     uint16_t lif_index = 0)
    {
        vorta_rdma_queue_cmd c{};
        c.opcode = opcode;
        c.lif_index = lif_index;
        c.qid = qid;
        c.cid = cid;
        c.depth_log2 = 6;
        c.stride_log2 = 4;
        c.dma_addr = 0x1000;
        return c;
    }
    status_code_t status_of(const vorta_rdma_queue_cmd &cmd)
    {
        status_code_t s;
        run(cmd, &s);
        return s;
    }
    // The control block as the commands built it: the queue state read
    // back reversed per 64-byte half.
    std::vector<uint8_t> image(uint32_t qtype, uint32_t qid, uint32_t size,
                               uint32_t lif_id = LIF_BASE)
    {
        auto b = qstate(qtype, qid, size, lif_id);
        for (uint32_t h = 0; h < size; h += 64) {
            std::reverse(b.begin() + h, b.begin() + h + 64);
        }
        return b;
    }
};

TEST_F(EthLifRdmaTest, CreateEqWritesTheEventQueueControlBlock)
{
    ASSERT_EQ(status_of(rdma(VORTA_CMD_RDMA_CREATE_EQ, 0, 3)), VORTA_RC_SUCCESS);
    auto cb = image(6, 0, 64);
    EXPECT_EQ(u64_at(cb, 32), (3ull << 40) | (6ull << 35) | (4ull << 30) | (1ull << 29));
    EXPECT_EQ(u64_at(cb, 44), 0x1000 | (70ull << 52) | (1ull << 63));
    EXPECT_EQ(u64_at(cb, 24), intr_assert_addr(3));
    EXPECT_EQ(chip_calls(chipsim::call_e::P4PLUS_INVALIDATE_CACHE),
              (std::vector<std::vector<uint64_t>>{{qstate_addr(6, 0), 64, 7}}));
}

// The hardware id of the second LIF already counts its index: the command
// writes that LIF's own queue state, tagged with its own id.
TEST_F(EthLifRdmaTest, ASecondLifWritesItsOwnQueueState)
{
    const std::vector<uint8_t> first = qstate(6, 0, 64);
    ASSERT_EQ(status_of(rdma(VORTA_CMD_RDMA_CREATE_EQ, 0, 1, 1)), VORTA_RC_SUCCESS);
    auto cb = image(6, 0, 64, LIF_BASE + 1);
    EXPECT_EQ(u64_at(cb, 44), 0x1000 | (71ull << 52) | (1ull << 63));
    EXPECT_EQ(u64_at(cb, 24), intr_assert_addr(8 + 1));
    EXPECT_EQ(qstate(6, 0, 64), first);
}

// Bits 52 to 63 carry the LIF tag: a driver that sets any of them would
// point the RDMA programs at another function's memory.
TEST_F(EthLifRdmaTest, AnAddressIntoTheTagBitsIsRefused)
{
    struct {
        uint8_t opcode;
        uint32_t qtype, qid, size;
    } cases[] = {
        {VORTA_CMD_RDMA_CREATE_EQ, 6, 0, 64},
        {VORTA_CMD_RDMA_CREATE_CQ, 5, 0, 64},
        {VORTA_CMD_RDMA_CREATE_ADMINQ, 2, 1, 128},
    };
    for (const auto &c : cases) {
        for (uint64_t bits : {1ull << 52, 0x7FFull << 52, 1ull << 63}) {
            auto before = qstate(c.qtype, c.qid, c.size);
            auto cmd = rdma(c.opcode, c.qid, 0);
            cmd.dma_addr = 0x1000 | bits;
            EXPECT_EQ(status_of(cmd), VORTA_RC_EINVAL) << int(c.opcode);
            EXPECT_EQ(qstate(c.qtype, c.qid, c.size), before);
        }
    }
}

TEST_F(EthLifRdmaTest, CreateCqWritesTheCompletionQueueControlBlock)
{
    auto cmd = rdma(VORTA_CMD_RDMA_CREATE_CQ, 2, 1);
    cmd.depth_log2 = 33;    // 5-bit fields take it modulo 32
    ASSERT_EQ(status_of(cmd), VORTA_RC_SUCCESS);
    auto qs = qstate(5, 2, 64);
    EXPECT_EQ(u64_at(qs, 48), 0x1000 | (70ull << 52) | (1ull << 63));
    auto cb = image(5, 2, 64);
    EXPECT_EQ(cb[17], 0x80);
    EXPECT_EQ(u32_at(cb, 18), 0x1FFu);
    EXPECT_EQ(cb[28], 1);    // eq_id
    EXPECT_EQ(cb[31], 2);    // cq_num
    EXPECT_EQ(cb[34] | cb[35] << 8, (1 << 1) | (4 << 6) | (5 << 11));
    EXPECT_EQ(cb[58], 0x33);
    EXPECT_EQ(cb[63], pc_offset("rxdma_stage0.bin", "rdma_cq_rx_stage0"));
    EXPECT_TRUE(chip_calls(chipsim::call_e::P4PLUS_INVALIDATE_CACHE).empty());
}

TEST_F(EthLifRdmaTest, CreateAdminQueuePointsAtItsCompletionQueue)
{
    lif(0).hal_lif_info.pinned_uplink_port_num = 0x105;
    ASSERT_EQ(status_of(rdma(VORTA_CMD_RDMA_CREATE_ADMINQ, 1, 3)), VORTA_RC_SUCCESS);
    auto cb = image(2, 1, 128);
    EXPECT_EQ(u64_at(cb, 16), qstate_addr(5, 3));
    EXPECT_EQ(cb[25], 3);
    EXPECT_EQ(cb[28], 1);
    EXPECT_EQ(u64_at(cb, 32), 0x1000 | (70ull << 52) | (1ull << 63));
    EXPECT_EQ(cb[40] | cb[41] << 8, (6 << 6) | (4 << 11));
    EXPECT_EQ(cb[43], 0x05);
    EXPECT_EQ(cb[47], 1);
    EXPECT_EQ(cb[58], 0x11);
    EXPECT_EQ(cb[61], 0x11);
    EXPECT_EQ(cb[63], pc_offset("txdma_stage0.bin", "rdma_aq_tx_stage0"));
    EXPECT_EQ(std::vector<uint8_t>(cb.begin() + 64, cb.end()), std::vector<uint8_t>(64, 0));

    // A completion queue the LIF does not have: nothing written.
    auto before = qstate(2, 1, 128);
    EXPECT_EQ(status_of(rdma(VORTA_CMD_RDMA_CREATE_ADMINQ, 1, 4)), VORTA_RC_ERROR);
    EXPECT_EQ(qstate(2, 1, 128), before);
}

TEST_F(EthLifRdmaTest, ResetClearsTheRdmaQueuesAndTheKeyTable)
{
    for (uint32_t qid = 0; qid < 2; qid++) {
        sdk::lib::pal_memset(qstate_addr(3, qid), 0xEE, 128, 0);
    }
    sdk::lib::pal_memset(qstate_addr(2, 1), 0xEE, 128, 0);
    const uint64_t keys = lif(0).rareva_region->alloc_64B_aligned(128);
    sdk::lib::pal_memset(keys, 0xEE, 128, 0);
    key_table_rdmamgr mgr(keys);
    sdk::platform::rdmamgr *platform_mgr = pd_->rdma_mgr_;
    pd_->rdma_mgr_ = &mgr;

    ASSERT_EQ(status_of(rdma(VORTA_CMD_RDMA_RESET_LIF, 0, 0)), VORTA_RC_SUCCESS);
    pd_->rdma_mgr_ = platform_mgr;
    auto sq = qstate(3, 1, 128);
    EXPECT_EQ(sq[0], 0);
    EXPECT_EQ(sq[1], 0xEE);
    EXPECT_EQ(sq[64], 0);
    // The Ethernet admin queue stays; the RDMA one after it is reset.
    EXPECT_EQ(qstate(2, 1, 2), (std::vector<uint8_t>{0, 0xEE}));
    EXPECT_EQ(card(keys, 128), std::vector<uint8_t>(128, 0));
}

// The platform's RDMA manager reports 0 as every key-table base: there is
// no table there to clear.
TEST_F(EthLifRdmaTest, ResetLeavesCardAddressZeroAlone)
{
    ASSERT_NE(pd_->rdma_mgr_, nullptr);
    ASSERT_EQ(pd_->rdma_mgr_->rdma_get_kt_base_addr(LIF_BASE), 0u);
    ASSERT_EQ(status_of(rdma(VORTA_CMD_RDMA_RESET_LIF, 0, 0)), VORTA_RC_SUCCESS);
    for (const auto &c : chipsim::calls()) {
        EXPECT_FALSE(c.call == chipsim::call_e::MEM_WRITE && c.addr < 128) << c.addr;
        EXPECT_FALSE(c.call == chipsim::call_e::P4PLUS_INVALIDATE_CACHE && c.addr == 0);
    }
}

}    // namespace
}    // namespace devemu_test
