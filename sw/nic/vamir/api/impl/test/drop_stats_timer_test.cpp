// The drop-statistics timer on the timers' test clock: it publishes every
// five seconds and the API core keeps its handle.
#include <gtest/gtest.h>

#include <atomic>

#include "api/impl/pipeline_impl.hpp"
#include "api/qdx_state.hpp"
#include "callrecord/callrecord.hpp"
#include "sdk/lib/periodic/periodic.hpp"
#include "sdk/lib/periodic/test_clock.hpp"

namespace {

constexpr uint32_t DROP_STATS_TIMER_ID = 12;

// Counts the publishing calls and then runs the real one, so the timer's whole path is still
// exercised.
class counting_pipeline : public api::impl::pipeline_impl {
public:
    sdk::sdk_ret_t publish_drop_stats(void) override
    {
        // Counted before the base class runs, so a publish that fails is counted too.
        published++;
        return pipeline_impl::publish_drop_stats();
    }
    std::atomic<uint32_t> published{0};
};

class DropStatsTimer : public ::testing::Test {
protected:
    // The test clock must be in place before a test starts the timer.
    void SetUp() override
    {
        ASSERT_TRUE(sdk::lib::timer_test::use_test_clock());
        api::g_qdx_state = &state_;
    }
    // The periodic thread is stopped first, while state_ and pipeline_ still exist. The global
    // pointer is cleared because state_ goes away with the fixture.
    void TearDown() override
    {
        sdk::lib::periodic_thread_stop();
        sdk::lib::timer_test::use_real_clock();
        api::g_qdx_state = nullptr;
        callrecord::reset();
    }

    api::qdx_state state_;
    counting_pipeline pipeline_;
};

TEST_F(DropStatsTimer, PublishesEveryFiveSeconds)
{
    ASSERT_EQ(pipeline_.drop_stats_periodic_timer_start(), sdk::SDK_RET_OK);
    EXPECT_NE(state_.timer(DROP_STATS_TIMER_ID), nullptr);
    // The clock stands at 4999 ms with nothing published, at 5000 with one, and at 15000 with
    // three, so one long advance runs each expiry it passes.
    sdk::lib::timer_test::advance_ms(4999);
    EXPECT_EQ(pipeline_.published, 0u);
    sdk::lib::timer_test::advance_ms(1);
    EXPECT_EQ(pipeline_.published, 1u);
    sdk::lib::timer_test::advance_ms(10000);
    EXPECT_EQ(pipeline_.published, 3u);
}

TEST_F(DropStatsTimer, RestartReplacesTheRecordedHandle)
{
    ASSERT_EQ(pipeline_.drop_stats_periodic_timer_start(), sdk::SDK_RET_OK);
    void *first = state_.timer(DROP_STATS_TIMER_ID);
    ASSERT_EQ(pipeline_.drop_stats_periodic_timer_start(), sdk::SDK_RET_OK);
    void *second = state_.timer(DROP_STATS_TIMER_ID);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
}

TEST_F(DropStatsTimer, TimerThatCannotBeMadeIsAnError)
{
    // The forced 0 serves as a null timer handle: the start reports ERR and records nothing.
    callrecord::fail_next("timer_schedule", 0);
    EXPECT_EQ(pipeline_.drop_stats_periodic_timer_start(), sdk::SDK_RET_ERR);
    EXPECT_EQ(state_.timer(DROP_STATS_TIMER_ID), nullptr);
}

}    // namespace
