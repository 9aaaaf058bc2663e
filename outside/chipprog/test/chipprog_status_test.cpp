/*
 * Checks what the simulated chip reports about its pipelines and what it gives back after a
 * restore of queue credits and cache filter indexes. Pipeline readings are scripted in advance and
 * used up one per status call, while credits and indexes are written through the restore calls and
 * read back. Both read calls take the caller's capacity in a count and replace it with the number
 * of entries found, so the count has to be set again before another read.
 */
#include <gtest/gtest.h>

#include <vector>

#include "chipprog/fresh_chip.hpp"
#include "chipprog/pipeline_readings.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"

using namespace sdk::asic::pd;

namespace {

class ChipStatusTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), ""); }
    void TearDown() override
    {
        chipprog::chip_state_clear();
        chipsim::reset();
        p4pd_cleanup();
    }
};

TEST_F(ChipStatusTest, EachCallTakesTheNextScriptedReadingAndKeepsTheCallersCounters)
{
    // Zeroed arrays make each field not set below read as 0, which the check on the second reading
    // relies on.
    asic_pipeline_status_s first[ASICPD_NUM_PIPELINES] = {}, second[ASICPD_NUM_PIPELINES] = {};
    first[0].sop_in = 10;
    first[0].eop_out = 9;
    first[4].xoff_out[7] = 100;
    first[2].time = {5, 7};
    second[0].sop_in = 20;
    chipprog::pipeline_readings_push(first);
    chipprog::pipeline_readings_push(second);

    asic_pipeline_status_s got[ASICPD_NUM_PIPELINES] = {};
    // These two counters belong to the caller: the status call fills in the readings around them
    // and must leave 3 and 4 as they are.
    got[0].not_processing_count = 3;
    got[4].xoff_count[7] = 4;
    ASSERT_EQ(asicpd_pipeline_status_get(got), sdk::SDK_RET_OK);
    EXPECT_EQ(got[0].sop_in, 10u);
    EXPECT_EQ(got[0].eop_out, 9u);
    EXPECT_EQ(got[4].xoff_out[7], 100u);
    EXPECT_EQ(got[2].time.tv_sec, 5);
    EXPECT_EQ(got[2].time.tv_nsec, 7);
    EXPECT_EQ(got[0].not_processing_count, 3u);
    EXPECT_EQ(got[4].xoff_count[7], 4u);

    ASSERT_EQ(asicpd_pipeline_status_get(got), sdk::SDK_RET_OK);
    EXPECT_EQ(got[0].sop_in, 20u);
    // The second reading left this field at 0, so the earlier 100 must be gone: a reading replaces
    // the previous one and is not merged into it.
    EXPECT_EQ(got[4].xoff_out[7], 0u);
    // The script used up, the pipelines read idle.
    ASSERT_EQ(asicpd_pipeline_status_get(got), sdk::SDK_RET_OK);
    EXPECT_EQ(got[0].sop_in, 0u);

    // The error is returned once; the following call works again.
    chipsim::fail_next(chipsim::call_e::PIPELINE_STATUS_GET, 1, sdk::SDK_RET_HW_READ_ERR);
    EXPECT_EQ(asicpd_pipeline_status_get(got), sdk::SDK_RET_HW_READ_ERR);
    EXPECT_EQ(asicpd_pipeline_status_get(got), sdk::SDK_RET_OK);
}

TEST_F(ChipStatusTest, PipelinesAreNamedAndHaveAtMostEightStages)
{
    const char *names[] = {"ingress", "egress", "rxdma", "txdma", "sxdma"};
    // names is indexed by pipeline number, so an added pipeline needs its name there in the same
    // position, or this loop reads past the array.
    for (uint32_t n = 0; n < ASICPD_NUM_PIPELINES; n++) {
        EXPECT_STREQ(asicpd_pipeline_name(n), names[n]);
        EXPECT_GE(asicpd_pipeline_stage_count(n), 1u);
        EXPECT_LE(asicpd_pipeline_stage_count(n), ASICPD_MAX_STAGES);
    }
    // The first number past the last pipeline yields a null name and no stages.
    EXPECT_EQ(asicpd_pipeline_name(ASICPD_NUM_PIPELINES), nullptr);
    EXPECT_EQ(asicpd_pipeline_stage_count(ASICPD_NUM_PIPELINES), 0u);
}

TEST_F(ChipStatusTest, RestoredQueueCreditsReadBackPerDirection)
{
    // Each pair is an output queue and its credit. The two directions get different counts and
    // values, so a mix-up between them would show.
    port_queue_credit_s in = {.num_queues = 2, .queues = {{3, 30}, {4, 40}}};
    port_queue_credit_s eg = {.num_queues = 1, .queues = {{7, 70}}};
    ASSERT_EQ(asicpd_quiesce_queue_credits_restore(0, &in), sdk::SDK_RET_OK);
    ASSERT_EQ(asicpd_quiesce_queue_credits_restore(1, &eg), sdk::SDK_RET_OK);

    port_queue_credit_s got = {.num_queues = ASICPD_MAX_QUEUE_CREDITS, .queues = {}};
    ASSERT_EQ(asicpd_quiesce_queue_credits_read(0, &got), sdk::SDK_RET_OK);
    ASSERT_EQ(got.num_queues, 2u);
    EXPECT_EQ(got.queues[1].oq, 4u);
    EXPECT_EQ(got.queues[1].credit, 40u);
    // The previous read lowered num_queues to 2; it is set back to the full capacity before it
    // serves as input again.
    got.num_queues = ASICPD_MAX_QUEUE_CREDITS;
    ASSERT_EQ(asicpd_quiesce_queue_credits_read(1, &got), sdk::SDK_RET_OK);
    ASSERT_EQ(got.num_queues, 1u);
    EXPECT_EQ(got.queues[0].credit, 70u);

    // Less room than the chip holds, a third direction, too many entries.
    got.num_queues = 1;
    // Direction 0 holds 2 entries and the caller offers room for 1, so the read is refused.
    EXPECT_EQ(asicpd_quiesce_queue_credits_read(0, &got), sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(asicpd_quiesce_queue_credits_read(2, &got), sdk::SDK_RET_INVALID_ARG);
    in.num_queues = ASICPD_MAX_QUEUE_CREDITS + 1;
    EXPECT_EQ(asicpd_quiesce_queue_credits_restore(0, &in), sdk::SDK_RET_INVALID_ARG);
}

TEST_F(ChipStatusTest, RestoredFilterIndexesReadBackInOrder)
{
    // The values are unsorted and include -1, so the comparison shows that order and sign survive.
    std::vector<int32_t> kept = {5, -1, 2};
    ASSERT_EQ(asicpd_mem_cache_region_filter_index_restore(kept.data(), 3), sdk::SDK_RET_OK);
    std::vector<int32_t> got(ASICPD_MAX_FILTER_INDEXES);
    uint32_t count = ASICPD_MAX_FILTER_INDEXES;
    ASSERT_EQ(asicpd_mem_cache_region_filter_index_read(got.data(), &count), sdk::SDK_RET_OK);
    // count came back as the number of stored indexes; cutting the buffer to it allows a
    // whole-vector comparison.
    got.resize(count);
    EXPECT_EQ(got, kept);

    // Three indexes are stored, so room for two is not enough.
    count = 2;
    EXPECT_EQ(asicpd_mem_cache_region_filter_index_read(got.data(), &count),
              sdk::SDK_RET_NO_RESOURCE);
    std::vector<int32_t> many(ASICPD_MAX_FILTER_INDEXES + 1);
    EXPECT_EQ(asicpd_mem_cache_region_filter_index_restore(many.data(), uint32_t(many.size())),
              sdk::SDK_RET_INVALID_ARG);
}

}    // namespace
