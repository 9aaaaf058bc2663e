#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "callrecord/callrecord.hpp"
#include "qdx_ms/routing.hpp"
#include "sdk/lib/thread/thread.hpp"

using sdk::lib::thread;

namespace {

// The routing thread as the agent spawns it: id 39, flags 3.
TEST(RoutingStub, ThreadIsReadyUntilAskedToStop)
{
    thread *thr = thread::factory("routing", 39, sdk::lib::THREAD_ROLE_CONTROL,
                                  0, qdx_ms::qdx_ms_thread_init,
                                  sched_get_priority_max(SCHED_OTHER),
                                  SCHED_OTHER, 3);
    ASSERT_NE(thr, nullptr);
    ASSERT_EQ(thr->start(thr), sdk::SDK_RET_OK);
    while (!thr->ready()) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(thr->is_running());
    EXPECT_EQ(thr->stop(), sdk::SDK_RET_OK);
    EXPECT_EQ(thr->wait(), sdk::SDK_RET_OK);
    EXPECT_FALSE(thr->ready());
    thread::destroy(thr);
}

TEST(RoutingStub, MetricsHookGoesDownAndComesBack)
{
    qdx_ms::test::reset();
    callrecord::reset();
    callrecord::log_start();
    qdx_ms::qdx_ms_metrics_hal_init();
    EXPECT_TRUE(qdx_ms::test::metrics_hal_up());
    qdx_ms::qdx_ms_metrics_hal_deinit();
    qdx_ms::qdx_ms_metrics_hal_deinit();
    EXPECT_FALSE(qdx_ms::test::metrics_hal_up());
    EXPECT_EQ(callrecord::calls("qdx_ms_metrics_hal_deinit").size(), 2u);
    callrecord::reset();
}

}    // namespace
