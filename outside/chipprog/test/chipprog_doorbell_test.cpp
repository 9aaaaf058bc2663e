// The doorbell unit: index ops on a ring of the queue the map in the
// registers names, scheduler ops on its scheduled bit, and the counters.
#include <gtest/gtest.h>

#include "cardsim/card.hpp"
#include "doorbell/db_regs.hpp"
#include "doorbell/db_sched.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"

namespace {

using namespace sdk::asic::pd;

constexpr uint16_t LIF = 70;
// Start of the LIF's queue states. Type 0 takes 2 * 64 = 128 bytes, so state 1 of type 1 begins
// 192 bytes in.
constexpr uint64_t BASE = cardsim::HBM_BASE_ADDR + 0x200000;
// Type 0: two states of 64 bytes; type 1: four of 64.
constexpr uint64_t TXQ1 = BASE + 2 * 64 + 64;

// Reads one 16-bit ring index from card memory. The read's result is not checked; v starts at 0 so
// that it is not left undefined.
uint16_t
word (uint64_t addr)
{
    uint16_t v = 0;
    sdk::lib::pal_mem_rd(addr, reinterpret_cast<uint8_t *>(&v), 2, 0);
    return v;
}

// Resets the card and gives one LIF a queue map. The tests compare absolute counter values, so
// they rely on the reset.
class DoorbellUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        // Both arrays hold exponents: 1 and 2 stand for 2 and 4 states, and a size of 1 for 64
        // bytes.
        const uint8_t entries[8] = {1, 2}, size[8] = {1, 1};
        uint32_t w[8];
        ASSERT_TRUE(sdk::asic::lif_qstate_map_encode(BASE, entries, size, w));
        ASSERT_EQ(sdk::lib::pal_reg_wr32w(sdk::asic::lif_qstate_map_addr(LIF), w, 8),
                  sdk::lib::PAL_RET_OK);
    }
};

TEST_F(DoorbellUnit, IndexAndSchedulerOpsChangeTheNamedRingAndBit)
{
    // The steps build on each other, so each row expects the state left by all rows before it. In
    // the data the queue id starts at bit 24, the ring at bit 16, and the low 16 bits hold the
    // index.
    const struct {
        const char *what;
        asic_db_index_op_t index_op;
        asic_db_sched_op_t sched_op;
        uint64_t data;    // for transmit queue 1 of the LIF
        uint16_t pi0, ci0, ci1;
        bool scheduled;
    } steps[] = {
        {"set_pi ring 0", ASIC_DB_INDEX_SET_PI, ASIC_DB_SCHED_NOP, 1ull << 24 | 7, 7, 0, 0, false},
        {"incr_pi, set", ASIC_DB_INDEX_INCR_PI, ASIC_DB_SCHED_SET, 1ull << 24, 8, 0, 0, true},
        {"clear", ASIC_DB_INDEX_NOP, ASIC_DB_SCHED_CLEAR, 1ull << 24, 8, 0, 0, false},
        {"set_ci ring 1", ASIC_DB_INDEX_SET_CI, ASIC_DB_SCHED_NOP, 1ull << 24 | 1 << 16 | 3, 8, 0,
         3, false},
        {"eval with work", ASIC_DB_INDEX_NOP, ASIC_DB_SCHED_EVAL, 1ull << 24, 8, 0, 3, true},
        {"set_ci to the PI, eval", ASIC_DB_INDEX_SET_CI, ASIC_DB_SCHED_EVAL, 1ull << 24 | 8, 8, 8,
         3, false},
        {"ring 20 is past the state", ASIC_DB_INDEX_SET_PI, ASIC_DB_SCHED_SET,
         1ull << 24 | 20 << 16 | 1, 8, 8, 3, false},
        {"qid 4 of 4", ASIC_DB_INDEX_SET_PI, ASIC_DB_SCHED_SET, 4ull << 24 | 1, 8, 8, 3, false},
    };
    for (const auto &s : steps) {
        asic_db_addr_s db = {LIF, asic_db_upd(s.index_op, s.sched_op), 1};
        ASSERT_EQ(asic_ring_db(&db, s.data), sdk::SDK_RET_OK) << s.what;
        // Ring 0 has its PI at byte 8 and its CI at 10, and each ring takes 4 bytes, so ring 1's
        // CI is at 14. Ring 20 would start at 8 + 20 * 4 = 88, beyond the 64-byte state.
        EXPECT_EQ(word(TXQ1 + 8), s.pi0) << s.what;
        EXPECT_EQ(word(TXQ1 + 10), s.ci0) << s.what;
        EXPECT_EQ(word(TXQ1 + 14), s.ci1) << s.what;
        EXPECT_EQ(doorbell::db_sched_get(LIF, 1, 1), s.scheduled) << s.what;
    }
    EXPECT_FALSE(doorbell::db_sched_get(LIF, 1, 4));
    // All eight rings count, the two dropped ones included. The scheduler counters leave those
    // out: two sets (set, eval with work) and two clears (clear, eval with PI equal to CI).
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_LOCAL_COUNT), 8u);
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_SCHED_SET_COUNT), 2u);
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_SCHED_CLEAR_COUNT), 2u);
}

TEST_F(DoorbellUnit, The32BitFormAndTheHostsSideReachTheSameQueue)
{
    asic_db_addr_s db = {LIF, asic_db_upd(ASIC_DB_INDEX_SET_PI, ASIC_DB_SCHED_NOP), 1};
    // The cast selects the 32-bit form, where the queue id starts at bit 16 instead of 24.
    ASSERT_EQ(asic_ring_db(&db, uint32_t(1u << 16 | 0x1234)), sdk::SDK_RET_OK);
    EXPECT_EQ(word(TXQ1 + 8), 0x1234);
    db.upd = asic_db_upd(ASIC_DB_INDEX_INCR_PI, ASIC_DB_SCHED_SET);
    ASSERT_EQ(asic_ring_hostdb(&db, uint64_t(1) << 24), sdk::SDK_RET_OK);
    EXPECT_EQ(word(TXQ1 + 8), 0x1235);
    EXPECT_TRUE(doorbell::db_sched_get(LIF, 1, 1));
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_LOCAL_COUNT), 1u);
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_HOST_COUNT), 1u);

    // A LIF without a map entry: dropped, but counted as rung.
    asic_db_addr_s none = {uint16_t(LIF + 1), db.upd, 1};
    ASSERT_EQ(asic_ring_db(&none, uint64_t(1) << 24), sdk::SDK_RET_OK);
    EXPECT_FALSE(doorbell::db_sched_get(LIF + 1, 1, 1));
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_LOCAL_COUNT), 2u);
}

}    // namespace
