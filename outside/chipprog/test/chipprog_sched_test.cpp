/*
 * Exercises the asicpd calls for the transmit scheduler, group quiesce, cache invalidation,
 * doorbells and uplinks against the simulated chip. A test makes its calls, checks their return
 * codes and outputs, and in most cases then reads chipsim::calls() to see how the chip recorded
 * them. Refused calls are recorded too, so log sizes and positions count them as well. The log
 * record has general fields: table_id carries the LIF here, while index, addr and mode change
 * meaning with the call.
 */
#include <gtest/gtest.h>

#include <set>

#include "chipprog/fresh_chip.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/test/support.hpp"

using namespace sdk::asic::pd;
using chipsim::call_e;

namespace {

class ChipSchedTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown. The log starts
    // after fresh_chip, so log[0] is the first call the test itself makes.
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        chipsim::log_start();
    }
    void TearDown() override
    {
        chipsim::reset();
        p4pd_cleanup();
    }

    // Builds the parameters of a LIF that has no range yet: the offset holds the no-offset marker
    // and the entry count 0, and alloc fills in both. The structure is passed by pointer for that
    // reason, and program later reads the placement from it.
    static asicpd_scheduler_lif_params_s lif(uint32_t id, uint32_t qcount, uint16_t cos)
    {
        return {id, ASICPD_TX_SCHED_NO_OFFSET, 0, qcount, id, cos};
    }
};

TEST_F(ChipSchedTest, AllocPlacesRangesFirstFitAndWritesThemBack)
{
    // The mask 0x3 selects two classes. 17 queues round up to 2 entries of 16, so a takes 2 x 2 =
    // 4 entries at offset 0; b's 16 queues fit 1 entry, placed right behind at offset 4.
    auto a = lif(10, 17, 0x3), b = lif(11, 16, 0x1);
    ASSERT_EQ(asicpd_tx_scheduler_map_alloc(&a), sdk::SDK_RET_OK);
    EXPECT_EQ(a.tx_sched_table_offset, 0u);
    EXPECT_EQ(a.tx_sched_num_table_entries, 4u);    // 2 classes x 2 entries of 16 queues
    ASSERT_EQ(asicpd_tx_scheduler_map_alloc(&b), sdk::SDK_RET_OK);
    EXPECT_EQ(b.tx_sched_table_offset, 4u);
    EXPECT_EQ(b.tx_sched_num_table_entries, 1u);
    EXPECT_EQ(asicpd_tx_scheduler_map_program(&a), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_tx_scheduler_map_program(&b), sdk::SDK_RET_OK);

    // Nothing to schedule: no range.
    auto idle = lif(12, 0, 0x1);
    ASSERT_EQ(asicpd_tx_scheduler_map_alloc(&idle), sdk::SDK_RET_OK);
    EXPECT_EQ(idle.tx_sched_table_offset, ASICPD_TX_SCHED_NO_OFFSET);
    EXPECT_EQ(idle.tx_sched_num_table_entries, 0u);

    // The rest of the table, then nothing more fits.
    auto big = lif(13, 16 * (ASICPD_TX_SCHED_TABLE_ENTRIES - 5), 0x1), more = lif(14, 1, 0x1);
    // a and b hold 5 entries and idle none, so a single-class LIF with 16 queues for each
    // remaining entry fits exactly. After that even one queue, which needs one entry, is refused.
    ASSERT_EQ(asicpd_tx_scheduler_map_alloc(&big), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_tx_scheduler_map_alloc(&more), sdk::SDK_RET_NO_RESOURCE);
    // A queue count whose entries overflow 32 bits.
    auto huge = lif(15, UINT32_MAX, 0xFFFF);
    // UINT32_MAX queues need 2^28 entries per class, and 16 classes make 2^32, which is 0 in 32
    // bits. A product cut to 32 bits would pass for a LIF with nothing to schedule.
    EXPECT_EQ(asicpd_tx_scheduler_map_alloc(&huge), sdk::SDK_RET_NO_RESOURCE);

    auto log = chipsim::calls();
    ASSERT_FALSE(log.empty());
    // For an allocation the record holds the LIF in table_id, the queue count in addr and the
    // class mask in mode.
    EXPECT_EQ(log[0].call, call_e::TX_SCHED_ALLOC);
    EXPECT_EQ(log[0].table_id, 10u);
    EXPECT_EQ(log[0].addr, 17u);
    EXPECT_EQ(log[0].mode, 0x3u);
}

TEST_F(ChipSchedTest, ReserveTakesBackOnlyARangeAllocatedBeforeAlsoByAnotherProcess)
{
    // 32 queues of one class make 2 entries, at offset 0 on a fresh chip. The refused cases below
    // are variations on this range of LIF 20.
    auto a = lif(20, 32, 0x1);
    ASSERT_EQ(asicpd_tx_scheduler_map_alloc(&a), sdk::SDK_RET_OK);
    ASSERT_EQ(a.tx_sched_num_table_entries, 2u);

    // A restarted process finds the placement on the chip.
    EXPECT_EQ(sdk::test::in_child([a]() mutable {
                  // The child works on its own copy of the parameters and reports through its exit
                  // code. Reserve has to come first, since it is the step by which a new process
                  // claims the placement; program then accepts the range.
                  return asicpd_tx_scheduler_map_reserve(&a) == sdk::SDK_RET_OK &&
                                 asicpd_tx_scheduler_map_program(&a) == sdk::SDK_RET_OK
                             ? 0
                             : 1;
              }),
              0);

    // One placement that differs from the allocated one in its LIF, offset or entry count. The
    // text in what names the case when a check fails.
    struct case_s {
        const char *what;
        uint32_t hw_lif, offset, entries;
    } refused[] = {
        {"another LIF", 21, 0, 2},
        {"part of the range", 20, 0, 1},
        {"more than the range", 20, 0, 3},
        {"inside the range", 20, 1, 1},
        {"never allocated", 20, 100, 2},
        {"beyond the table", 20, ASICPD_TX_SCHED_TABLE_ENTRIES, 1},
    };
    // Only the exact LIF, offset and length match an allocation; a smaller range inside it, such
    // as offset 1 with 1 entry, does not. Reserve answers that no such entry exists, while program
    // treats the same parameters as an invalid argument.
    for (const auto &c : refused) {
        asicpd_scheduler_lif_params_s p = {c.hw_lif, c.offset, c.entries, 32, c.hw_lif, 0x1};
        EXPECT_EQ(asicpd_tx_scheduler_map_reserve(&p), sdk::SDK_RET_ENTRY_NOT_FOUND) << c.what;
        EXPECT_EQ(asicpd_tx_scheduler_map_program(&p), sdk::SDK_RET_INVALID_ARG) << c.what;
    }
    // The injected error hits a single reserve. The repeat succeeds, so a failed reserve leaves
    // the allocation in place.
    chipsim::fail_next(call_e::TX_SCHED_RESERVE, 1, sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(asicpd_tx_scheduler_map_reserve(&a), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(asicpd_tx_scheduler_map_reserve(&a), sdk::SDK_RET_OK);
}

TEST_F(ChipSchedTest, SchedulerGroupQuiesceStopsAndStartsOneGroupOfOneLif)
{
    // Both outputs start at 7, a value no step expects, so the first step passes only if the call
    // writes them.
    uint32_t quiesced = 7, pending = 7;
    // The steps run in order and build on each other: after the start on LIF 5 group 1, the status
    // of group 2 and of LIF 6 must still read 0, and the stop must bring group 1 back to 0.
    const struct {
        uint32_t lif, group;
        sched_group_quiesce_op_e op;
        uint32_t quiesced;    // what the operation reports
    } steps[] = {
        {5, 1, SCHED_GROUP_QUIESCE_STATUS, 0}, {5, 1, SCHED_GROUP_QUIESCE_START, 1},
        {5, 1, SCHED_GROUP_QUIESCE_STATUS, 1}, {5, 2, SCHED_GROUP_QUIESCE_STATUS, 0},
        {6, 1, SCHED_GROUP_QUIESCE_STATUS, 0}, {5, 1, SCHED_GROUP_QUIESCE_STOP, 0},
        {5, 1, SCHED_GROUP_QUIESCE_STATUS, 0},
    };
    for (const auto &s : steps) {
        ASSERT_EQ(asicpd_sched_group_quiesce(s.lif, s.group, s.op, &quiesced, &pending),
                  sdk::SDK_RET_OK);
        EXPECT_EQ(quiesced, s.quiesced) << s.lif << "/" << s.group << " op " << s.op;
        EXPECT_EQ(pending, 0u);
    }
    const auto log = chipsim::calls();
    ASSERT_EQ(log.size(), std::size(steps));
    // Record 1 is the start step: the LIF is in table_id, the group in index and the operation in
    // mode.
    EXPECT_EQ(log[1].call, call_e::SCHED_GROUP_QUIESCE);
    EXPECT_EQ(log[1].table_id, 5u);
    EXPECT_EQ(log[1].index, 1u);
    EXPECT_EQ(log[1].mode, uint32_t(SCHED_GROUP_QUIESCE_START));

    // Refused: a LIF or group beyond the chip's, an unknown operation, a
    // status without its outputs; then an injected failure, once.
    EXPECT_EQ(asicpd_sched_group_quiesce(ASICPD_MAX_LIFS, 1, SCHED_GROUP_QUIESCE_START, nullptr,
                                         nullptr),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(asicpd_sched_group_quiesce(5, ASICPD_SCHED_GROUPS, SCHED_GROUP_QUIESCE_START,
                                         nullptr, nullptr),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(asicpd_sched_group_quiesce(5, 1, sched_group_quiesce_op_e(3), &quiesced, &pending),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(asicpd_sched_group_quiesce(5, 1, SCHED_GROUP_QUIESCE_STATUS, nullptr, &pending),
              sdk::SDK_RET_INVALID_ARG);
    chipsim::fail_next(call_e::SCHED_GROUP_QUIESCE, 1, sdk::SDK_RET_HW_PROGRAM_ERR);
    // A start may omit both outputs: with null pointers it gets as far as the injected hardware
    // error instead of being refused as an invalid argument.
    EXPECT_EQ(asicpd_sched_group_quiesce(5, 1, SCHED_GROUP_QUIESCE_START, nullptr, nullptr),
              sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_EQ(asicpd_sched_group_quiesce(5, 1, SCHED_GROUP_QUIESCE_STATUS, &quiesced, &pending),
              sdk::SDK_RET_OK);
    EXPECT_EQ(quiesced, 0u);    // the failed start changed nothing
}

TEST_F(ChipSchedTest, CacheInvalidationsAreLoggedByRangeAndAction)
{
    uint64_t base = sdk::platform::HBM_BASE_ADDR + 0x1000;
    // One invalidation with its expected record. run is a plain function pointer, which works
    // because the lambdas capture nothing; the address is therefore handed in as an argument.
    struct case_s {
        const char *what;
        sdk::sdk_ret_t (*run)(uint64_t);
        call_e call;
        uint32_t length, mode;
        sdk::sdk_ret_t ret;
    } cases[] = {
        {"P4+ receive", [](uint64_t a) { return asicpd_p4plus_invalidate_cache(a, 64, 1); },
         call_e::P4PLUS_INVALIDATE_CACHE, 64, 1, sdk::SDK_RET_OK},
        {"P4+ all", [](uint64_t a) { return asicpd_p4plus_invalidate_cache(a, 1024, 7); },
         call_e::P4PLUS_INVALIDATE_CACHE, 1024, 7, sdk::SDK_RET_OK},
        {"P4 egress",
         [](uint64_t a) { return asicpd_p4_invalidate_cache(a, 1024, P4PD_TABLE_CACHE_EGRESS); },
         call_e::P4_INVALIDATE_CACHE, 1024, 2, sdk::SDK_RET_OK},
        {"no action", [](uint64_t a) { return asicpd_p4plus_invalidate_cache(a, 64, 0); },
         call_e::P4PLUS_INVALIDATE_CACHE, 64, 0, sdk::SDK_RET_INVALID_ARG},
        {"P4+ unknown action", [](uint64_t a) { return asicpd_p4plus_invalidate_cache(a, 64, 8); },
         call_e::P4PLUS_INVALIDATE_CACHE, 64, 8, sdk::SDK_RET_INVALID_ARG},
        {"P4 transmit-DMA cache",
         [](uint64_t a) { return asicpd_p4_invalidate_cache(a, 64, P4PD_TABLE_CACHE_TXDMA); },
         call_e::P4_INVALIDATE_CACHE, 64, 4, sdk::SDK_RET_INVALID_ARG},
        {"empty range", [](uint64_t a) { return asicpd_p4plus_invalidate_cache(a, 0, 1); },
         call_e::P4PLUS_INVALIDATE_CACHE, 0, 1, sdk::SDK_RET_INVALID_ARG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Restarting the log for each case leaves exactly one record to check, at position 0.
        chipsim::log_start();
        EXPECT_EQ(c.run(base), c.ret);
        auto log = chipsim::calls();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].call, c.call);
        EXPECT_EQ(log[0].addr, base);
        EXPECT_EQ(log[0].length, c.length);
        EXPECT_EQ(log[0].mode, c.mode);
        // The record keeps the result as well, so a refused invalidation still shows its range and
        // action.
        EXPECT_EQ(log[0].ret, c.ret);
    }
    // Outside card memory.
    EXPECT_EQ(asicpd_p4plus_invalidate_cache(0x1000, 64, 1), sdk::SDK_RET_INVALID_ARG);
    uint64_t end = sdk::platform::HBM_BASE_ADDR + sdk::lib::pal_mem_get_phys_totalsize();
    // 64 bytes from end - 32 run 32 bytes past card memory and are refused; from end - 64 they
    // stop exactly at its end and are accepted.
    EXPECT_EQ(asicpd_p4plus_invalidate_cache(end - 32, 64, 1), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(asicpd_p4plus_invalidate_cache(end - 64, 64, 1), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_p4plus_invalidate_cache_all(7), sdk::SDK_RET_OK);
}

TEST_F(ChipSchedTest, DoorbellsAreLoggedWithTheirAddressRecordAndData)
{
    // The queue type is logged in index, the update code in mode and the data word in addr, so 5
    // shifted left by 24 must come back as 5 after the reverse shift.
    asic_db_addr_s db = {.lif_id = 33, .upd = 2, .q_type = 1};
    EXPECT_EQ(asic_ring_db(&db, uint64_t(5) << 24), sdk::SDK_RET_OK);
    asic_db_addr_s bad = {.lif_id = ASICPD_MAX_LIFS, .upd = 1, .q_type = 0};
    EXPECT_EQ(asic_ring_db(&bad, uint64_t(0)), sdk::SDK_RET_INVALID_ARG);
    auto log = chipsim::calls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].call, call_e::DOORBELL);
    EXPECT_EQ(log[0].table_id, 33u);
    EXPECT_EQ(log[0].index, 1u);
    EXPECT_EQ(log[0].mode, 2u);
    EXPECT_EQ(log[0].addr >> 24, 5u);

    // Every LIF, queue type and update code has a host doorbell of its own.
    std::set<uint64_t> addrs;
    for (uint16_t l : {0, 1, 2047}) {
        for (uint8_t t = 0; t < ASICPD_NUM_QTYPES; t++) {
            for (uint8_t u = 0; u < ASICPD_NUM_DB_UPD; u++) {
                addrs.insert(asic_hostdb_addr(l, t, u));
            }
        }
    }
    // The set drops duplicates, so its size equals the full product only if no two combinations
    // share an address.
    EXPECT_EQ(addrs.size(), 3u * ASICPD_NUM_QTYPES * ASICPD_NUM_DB_UPD);
}

TEST_F(ChipSchedTest, UplinkLifsAndClassesOfService)
{
    EXPECT_EQ(asicpd_tm_uplink_lif_set(0, 70), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_tm_uplink_lif_set(ASICPD_TM_NUM_UPLINK_PORTS, 70),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(asicpd_tm_uplink_lif_set(1, ASICPD_MAX_LIFS), sdk::SDK_RET_INVALID_ARG);
    auto log = chipsim::calls();
    // One accepted and two refused settings make three records; the port is in index and the LIF
    // in table_id.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].index, 0u);
    EXPECT_EQ(log[0].table_id, 70u);

    // The chip's own classes are distinct and leave classes 0 to 2 to the
    // host.
    std::set<uint32_t> cos = {asicpd_admin_cos(), asicpd_sxdma_cos(),
                              asicpd_nvme_encrypt_cos(), asicpd_nvme_sq_cos()};
    // Four members mean no two of the four calls returned the same class. The set is sorted, so
    // its first and last members bound the rest to 3 through 15, which also fits a 16-bit class
    // mask.
    EXPECT_EQ(cos.size(), 4u);
    EXPECT_GT(*cos.begin(), 2u);
    EXPECT_LT(*cos.rbegin(), 16u);
}

}    // namespace
