#include <gtest/gtest.h>
#include <sched.h>

#include "qdx_ms/routing.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/test/eventually.hpp"

using sdk::lib::thread;

namespace {

// The routing thread as the agent spawns it: id 39, flags 3. What the agent
// does with the metrics hook is the skeleton's test.
TEST(RoutingStub, ThreadIsReadyUntilAskedToStop)
{
    thread *thr = thread::factory("routing", 39, sdk::lib::THREAD_ROLE_CONTROL,
                                  0, qdx_ms::qdx_ms_thread_init,
                                  sched_get_priority_max(SCHED_OTHER),
                                  SCHED_OTHER, 3);
    ASSERT_NE(thr, nullptr);
    ASSERT_EQ(thr->start(thr), sdk::SDK_RET_OK);
    ASSERT_TRUE(sdk::test::eventually([thr] { return thr->ready(); }))
        << "the routing thread never became ready";
    EXPECT_TRUE(thr->is_running());
    EXPECT_EQ(thr->stop(), sdk::SDK_RET_OK);
    EXPECT_EQ(thr->wait(), sdk::SDK_RET_OK);
    EXPECT_FALSE(thr->ready());
    thread::destroy(thr);
}

}    // namespace
