// A LIF's transmit side on the simulated chip: its scheduler placement, its
// policer entry and the quiesce of its scheduler groups.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "chipsim/chipsim.hpp"
#include "lif_fixture.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

using api::impl::lif_impl;
using api::impl::vamir_lif_impl;
using lif_test::bring_up;
using lif_test::made_lif;
using pipeline_test::PipelineTest;

// Tests the transmit side of a LIF: placing it in the scheduler, quiescing a scheduler group and
// programming its policer. The scheduler placement calls are static and work from the spec, which
// carries the placement from program_tx_scheduler to a later reserve_tx_scheduler. Policer results
// are read back as raw bytes through policer_entry, and chipsim::fail_next makes a chosen chip
// call fail so that the error paths can be followed.
TEST_F(PipelineTest, TxSchedulerIsAllocatedIntoTheSpecAndReservedAgain)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s spec;
        ASSERT_NE(made_lif({.id = 40, .type = 1}, &spec), nullptr);
        // The fixture describes no queues, so the queue count and classes are set by hand; with a
        // count of 0 nothing would be programmed.
        spec.qcount = 16;
        spec.cos_bmp = 0x7;
        ASSERT_EQ(lif_impl::program_tx_scheduler(&spec), sdk::SDK_RET_OK);
        EXPECT_NE(spec.tx_sched_table_offset, sdk::platform::LIF_TX_SCHED_NONE);
        EXPECT_GT(spec.tx_sched_num_table_entries, 0u);
        // A later start takes the recorded placement back.
        EXPECT_EQ(lif_impl::reserve_tx_scheduler(&spec), sdk::SDK_RET_OK);

        qdx_lif_spec_s other;
        ASSERT_NE(made_lif({.id = 41, .type = 1}, &other), nullptr);
        other.qcount = 16;
        other.cos_bmp = 0x7;
        chipsim::fail_next(chipsim::call_e::TX_SCHED_ALLOC, 1, sdk::SDK_RET_NO_RESOURCE);
        EXPECT_EQ(lif_impl::program_tx_scheduler(&other), sdk::SDK_RET_NO_RESOURCE);
        // A failed allocation leaves the offset at its "none" value, so the spec never claims a
        // placement it did not get.
        EXPECT_EQ(other.tx_sched_table_offset, sdk::platform::LIF_TX_SCHED_NONE);
        // Another LIF's placement is not this one's to take.
        other.tx_sched_table_offset = spec.tx_sched_table_offset;
        other.tx_sched_num_table_entries = spec.tx_sched_num_table_entries;
        EXPECT_EQ(lif_impl::reserve_tx_scheduler(&other), sdk::SDK_RET_ENTRY_NOT_FOUND);
    });
}

// No queues is a valid request, not an error: the call succeeds, records zero table entries and
// does not program the scheduler.
TEST_F(PipelineTest, TxSchedulerOfALifWithoutQueuesProgramsNothing)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s spec;
        ASSERT_NE(made_lif({.id = 42, .type = 1}, &spec), nullptr);
        spec.qcount = 0;
        // The log starts after the LIF is made, so the loop below looks at the calls of the
        // scheduler request.
        chipsim::log_start();
        EXPECT_EQ(lif_impl::program_tx_scheduler(&spec), sdk::SDK_RET_OK);
        EXPECT_EQ(spec.tx_sched_num_table_entries, 0u);
        for (const auto &c : chipsim::calls()) {
            EXPECT_NE(c.call, chipsim::call_e::TX_SCHED_PROGRAM);
        }
    });
}

TEST_F(PipelineTest, SchedulerGroupQuiesceGoesToTheChip)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s spec;
        vamir_lif_impl *lif = made_lif({.id = 42, .type = 1}, &spec);
        ASSERT_NE(lif, nullptr);
        // Both outputs start at the opposite of the values expected from the status request, so
        // that a call which leaves them unwritten is noticed.
        uint32_t quiesced = 0, pending = 1;
        ASSERT_EQ(lif->quiesce_scheduler_group(2, sdk::asic::pd::SCHED_GROUP_QUIESCE_START,
                                               &quiesced, &pending),
                  sdk::SDK_RET_OK);
        EXPECT_EQ(lif->quiesce_scheduler_group(2, sdk::asic::pd::SCHED_GROUP_QUIESCE_STATUS,
                                               &quiesced, &pending),
                  sdk::SDK_RET_OK);
        EXPECT_EQ(quiesced, 1u);
        EXPECT_EQ(pending, 0u);
        // Groups are numbered from 0, which makes the group count itself the first number out of
        // range.
        EXPECT_NE(lif->quiesce_scheduler_group(sdk::asic::pd::ASICPD_SCHED_GROUPS,
                                               sdk::asic::pd::SCHED_GROUP_QUIESCE_START,
                                               &quiesced, &pending),
                  sdk::SDK_RET_OK);
    });
}

// The bytes of the policer entry that the transmit policer table keeps.
std::array<uint8_t, 16>
policer_entry (uint16_t lif_id)
{
    std::array<uint8_t, 16> entry;
    // The filler makes bytes that retrieve does not write stand out; with a zeroed buffer, the
    // check for an all-zero entry could pass without any data having been read.
    entry.fill(0xAA);
    EXPECT_EQ(api::impl::lif_impl_db()->tx_rate_limiter_tbl()->retrieve(lif_id, entry.data()),
              sdk::SDK_RET_OK);
    return entry;
}

// Tokens are counted per 4000us refresh, 250 refreshes a second. Rate tokens are the rate divided
// by 250, and burst tokens are the burst plus one refresh of rate: 1000000 / 250 = 4000, and 4000
// + 500 = 4500.
TEST_F(PipelineTest, TxPolicerEntryFromRateAndBurst)
{
    in_own_process([] {
        bring_up();
        struct policer_case_s {
            sdk::qos::policer_s policer;
            sdk::sdk_ret_t ret;
            uint8_t pkt_rate = 0;
            uint64_t burst_tokens = 0, rate_tokens = 0;
        };
        // The refused cases sit at the limits. Rate 249 yields no whole token, and UINT64_MAX /
        // 4000 + 1 is the smallest rate whose product with 4000 overflows 64 bits. A burst of 1 <<
        // 39 is too large, and UINT64_MAX plus one rate token would wrap to 0, so the sum alone
        // cannot reveal it.
        const policer_case_s cases[] = {
            {{0, 250, 0}, sdk::SDK_RET_OK, 0, 1, 1},
            {{1, 250, 0}, sdk::SDK_RET_OK, 1, 1, 1},
            {{0, 1000000, 500}, sdk::SDK_RET_OK, 0, 4500, 4000},
            {{0, 250ull << 32, 0}, sdk::SDK_RET_OK, 0, 1ull << 32, 1ull << 32},
            {{0, 249, 0}, sdk::SDK_RET_INVALID_ARG},
            {{0, UINT64_MAX / 4000 + 1, 0}, sdk::SDK_RET_INVALID_ARG},
            {{0, 250, 1ull << 39}, sdk::SDK_RET_INVALID_ARG},
            {{0, 250, UINT64_MAX}, sdk::SDK_RET_INVALID_ARG},
        };
        qdx_lif_spec_s spec;
        vamir_lif_impl *lif = made_lif({.id = 43, .type = 1}, &spec);
        ASSERT_NE(lif, nullptr);
        auto *tbl = api::impl::lif_impl_db()->tx_rate_limiter_tbl();
        for (const policer_case_s &c : cases) {
            SCOPED_TRACE("rate " + std::to_string(c.policer.rate) + " burst " +
                         std::to_string(c.policer.burst));
            uint32_t in_use = tbl->num_entries_in_use();
            sdk::qos::policer_s policer = c.policer;
            ASSERT_EQ(lif->program_tx_policer(&policer), c.ret);
            if (c.ret != sdk::SDK_RET_OK) {
                EXPECT_EQ(tbl->num_entries_in_use(), in_use);
                continue;
            }
            std::array<uint8_t, 16> entry = policer_entry(lif->id());
            EXPECT_EQ(entry[0], 0);
            EXPECT_EQ(entry[1], 1);
            EXPECT_EQ(entry[2], c.pkt_rate);
            EXPECT_EQ(entry[3], 1);
            // Both start at zero because memcpy fills only their low 5 and 3 bytes.
            uint64_t burst = 0, rate = 0;
            memcpy(&burst, &entry[8], 5);
            memcpy(&rate, &entry[13], 3);    // the bytes the table keeps
            EXPECT_EQ(burst, c.burst_tokens);
            // Only the low 24 bits of the rate can be compared: for 1 << 32 tokens the three kept
            // bytes are all zero.
            EXPECT_EQ(rate, c.rate_tokens & 0xFFFFFF);
        }
        // Rate 0 turns the policer off with an all-zero entry.
        sdk::qos::policer_s off = {1, 0, 100};
        // Rate 0 is not treated as too low, unlike 249. The other two fields are set to show that
        // neither reaches the entry.
        ASSERT_EQ(lif->program_tx_policer(&off), sdk::SDK_RET_OK);
        std::array<uint8_t, 16> zero = {};
        EXPECT_EQ(policer_entry(lif->id()), zero);
    });
}

// Two trace sinks are read: sdk_traces for the messages of the SDK, impl_traces for those of the
// API layer. The capture has to exist before the call whose messages it should hold.
TEST_F(PipelineTest, TxPolicerConversionFailuresAreLogged)
{
    in_own_process([] {
        bring_up();
        qdx_lif_spec_s spec;
        vamir_lif_impl *lif = made_lif({.id = 44, .type = 1}, &spec);
        ASSERT_NE(lif, nullptr);
        sdk::test::trace_capture sdk_traces;
        sdk::qos::policer_s low = {0, 249, 0};
        ASSERT_EQ(lif->program_tx_policer(&low), sdk::SDK_RET_INVALID_ARG);
        EXPECT_TRUE(sdk_traces.logged("Policer rate 249 too low for refresh interval 4000us, "
                                        "refresh rate 250, rate tokens 0"));
        EXPECT_TRUE(pipeline_test::impl_traces().back().text.find(
                        "Error converting rate to token rate, err 2") != std::string::npos);

        chipsim::fail_next(chipsim::call_e::HBM_WRITE);
        // Rate 1000 converts cleanly to 4 tokens, so the failure comes from the table write and
        // not from the conversion.
        sdk::qos::policer_s on = {0, 1000, 0};
        EXPECT_EQ(lif->program_tx_policer(&on), sdk::SDK_RET_HW_PROGRAM_ERR);
        EXPECT_TRUE(sdk_traces.logged("LIF_TX_POLICER table write failure, lif 44, err 9"));
    });
}

}    // namespace
