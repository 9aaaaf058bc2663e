// The health check over scripted chip readings: a pipeline is unhealthy
// only when it stalls and a stage is in xoff, both for five checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/impl/pipeline_impl.hpp"
#include "chipprog/pipeline_readings.hpp"
#include "chipsim/chipsim.hpp"
#include "impl_trace_capture.hpp"

namespace {

using api::impl::pipeline_impl;
using sdk::asic::pd::asic_pipeline_status_s;
using sdk::asic::pd::ASICPD_NUM_PIPELINES;

constexpr uint32_t XOFF_STAGE = 3;

// One check's readings of the scripted pipeline:
//   'p' it moves, 's' it stalls, 'x' it moves with a stage in xoff,
//   'b' it stalls with a stage in xoff.
// Its packet counts are those of the check before, one more when it moves.
void
push_reading (uint32_t pipe, char step, uint64_t check, uint64_t *packets)
{
    asic_pipeline_status_s readings[ASICPD_NUM_PIPELINES] = {};
    asic_pipeline_status_s &r = readings[pipe];
    *packets += step == 'p' || step == 'x';
    r.time = {static_cast<time_t>(1700000000 + check), 42000000};
    r.sop_in = *packets;
    r.eop_out = *packets;
    if (step == 'x' || step == 'b') {
        r.xoff_in[XOFF_STAGE] = 150;
        r.xoff_out[XOFF_STAGE] = 7;
    }
    chipprog::pipeline_readings_push(readings);
}

struct health_case_s {
    const char *name;
    uint32_t pipe;           // the scripted pipeline; the others stay idle
    uint8_t mask;
    const char *steps;       // one character per check, see push_reading
    const char *verdicts;    // 'T' healthy, 'F' not, per check
    const char *logged;      // '+' where the check logs the message
    const char *message;
};

void
PrintTo (const health_case_s &c, std::ostream *os)
{
    *os << c.name;
}

const health_case_s health_cases[] = {
    {"stall alone stays healthy", 0, 0x01, "ssssssss", "TTTTTTTT", "....++++",
     "ingress pipeline not processing PHVs"},
    {"xoff alone while moving stays healthy", 4, 0x10, "xxxxxxxx", "TTTTTTTT", "....++++",
     "sxdma pipeline stage 3 xoff detected"},
    {"stall and xoff for five checks, then five more", 1, 0x02, "bbbbbbbbbb", "TTTTFTTTTF",
     "....+....+", "egress pipeline not processing PHVs"},
    {"progress restarts the stall count", 0, 0x01, "bbbbxbbbbb", "TTTTTTTTTF",
     ".........+", "not processing PHVs"},
    {"a stage without xoff restarts its count", 0, 0x01, "bbbbsbbbbb", "TTTTTTTTTF",
     ".........+", "xoff detected"},
    {"a mask of 0 checks nothing", 0, 0x00, "bbbbbbb", "TTTTTTT", ".......", "pipeline"},
    {"a pipeline outside the mask is not counted", 2, 0x1B, "bbbbbbb", "TTTTTTT", ".......",
     "rxdma pipeline"},
};

// One reading of all pipelines per check, whatever the mask.
size_t
status_reads (void)
{
    size_t n = 0;
    for (const auto &c : chipsim::calls()) {
        n += c.call == chipsim::call_e::PIPELINE_STATUS_GET;
    }
    return n;
}

class PipelineHealth : public ::testing::TestWithParam<health_case_s> {
protected:
    void SetUp() override
    {
        chipsim::reset();
        chipprog::chip_state_clear();
        chipsim::log_start();
        memset(pipeline_impl::curr_pipeline_status_, 0,
               sizeof(pipeline_impl::curr_pipeline_status_));
        memset(pipeline_impl::prev_pipeline_status_, 0,
               sizeof(pipeline_impl::prev_pipeline_status_));
    }
    void TearDown() override { chipsim::reset(); }

    impl_trace_capture trace_;
};

TEST_P(PipelineHealth, VerdictsAndMessagesFollowTheReadings)
{
    const health_case_s &c = GetParam();
    const size_t checks = strlen(c.steps);
    ASSERT_EQ(strlen(c.verdicts), checks);
    ASSERT_EQ(strlen(c.logged), checks);
    uint64_t packets = 0;
    for (size_t i = 0; i < checks; i++) {
        push_reading(c.pipe, c.steps[i], i + 1, &packets);
        trace_.clear();
        EXPECT_EQ(pipeline_impl::is_pipeline_healthy(c.mask), c.verdicts[i] == 'T')
            << "check " << i + 1;
        EXPECT_EQ(trace_.logged(c.message), c.logged[i] == '+') << "check " << i + 1;
        EXPECT_EQ(status_reads(), i + 1);
        // Every pipeline's reading becomes the previous one, in or out of
        // the mask; a pipeline outside it keeps its counts.
        EXPECT_EQ(memcmp(pipeline_impl::prev_pipeline_status_,
                         pipeline_impl::curr_pipeline_status_,
                         sizeof(pipeline_impl::prev_pipeline_status_)), 0);
        const asic_pipeline_status_s &prev = pipeline_impl::prev_pipeline_status_[c.pipe];
        EXPECT_EQ(prev.time.tv_sec, static_cast<time_t>(1700000000 + i + 1));
        if ((c.mask & (1u << c.pipe)) == 0) {
            EXPECT_EQ(prev.not_processing_count, 0u);
            EXPECT_EQ(prev.xoff_count[XOFF_STAGE], 0u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Readings, PipelineHealth, ::testing::ValuesIn(health_cases),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             for (char &ch : name) {
                                 ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// The messages name both readings, with the time of each.
TEST_F(PipelineHealth, StallMessageNamesBothReadings)
{
    uint64_t packets = 0;
    for (uint64_t check = 1; check <= 5; check++) {
        push_reading(0, 's', check, &packets);
        trace_.clear();
        pipeline_impl::is_pipeline_healthy(0x01);
    }
    ASSERT_EQ(trace_.messages().size(), 1u);
    const std::string m = trace_.messages()[0];
    EXPECT_NE(m.find(".042], 1st stage num_sop_in 0, last stage num_eop_out 0)"),
              std::string::npos) << m;
    EXPECT_NE(m.find(".042], 1ststage num_sop_in 0, last stage num_eop_out 0)"),
              std::string::npos) << m;
}

// Without readings there is no verdict to give, and nothing is carried.
TEST_F(PipelineHealth, FailedStatusReadIsUnhealthyAndKeepsThePreviousReadings)
{
    pipeline_impl::prev_pipeline_status_[0].sop_in = 77;
    chipsim::fail_next(chipsim::call_e::PIPELINE_STATUS_GET);
    EXPECT_FALSE(pipeline_impl::is_pipeline_healthy(0x00));
    EXPECT_TRUE(trace_.logged("Failed to get pipeline status, err"));
    EXPECT_EQ(pipeline_impl::prev_pipeline_status_[0].sop_in, 77u);
}

}    // namespace
