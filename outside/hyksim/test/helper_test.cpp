// Helper queues: the request limit, cancel by tag, delays on the virtual
// clock and destroy waiting for running requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hyk/helper.h"
#include "hyk/module.h"
#include "hyk/world.h"
#include "hyksim/clock.hpp"
#include "hyksim/sched.hpp"
#include "sdk/test/eventually.hpp"
#include "virtual_clock.hpp"

namespace {

using namespace std::chrono_literals;
using sdk::test::eventually;

// Builds a queue that keeps at least one worker and grows to max_worlds. Tests that are not about
// the request limit pass 0 for max_requests and submit freely.
hyk_HelperQueue make_queue(uint32_t max_requests, uint32_t max_worlds = 2,
                           uint32_t max_idle_ms = 0) {
  hyk_HelperQueueProps props{};
  props.name = "testHelper";
  props.maxRequests = max_requests;
  props.minWorlds = 1;
  props.maxWorlds = max_worlds;
  props.maxIdleTimeMs = max_idle_ms;
  hyk_HelperQueue queue = nullptr;
  EXPECT_EQ(hyk_HelperQueueCreate(&props, &queue), HYK_OK);
  return queue;
}

void count(void *data) { ++*static_cast<std::atomic<int> *>(data); }

// Holds requests inside their function until the test lets them go. The two counters tell how many
// requests have reached the gate and how many have passed it, so a test can wait for a known state
// instead of guessing at timing.
struct Gate {
  std::atomic<int> entered{0};
  std::atomic<bool> open{false};
  std::atomic<int> left{0};
};
// Spins with a yield on real threads, so it occupies its worker until open is set. The gate must
// outlive the request, which is why tests destroy the queue before their local gate goes out of
// scope.
void wait_at_gate(void *data) {
  auto *gate = static_cast<Gate *>(data);
  ++gate->entered;
  while (!gate->open) std::this_thread::yield();
  ++gate->left;
}

TEST(HelperQueues, ALimitOfTwoRefusesTheThirdSubmit) {
  hyk_HelperQueue queue = make_queue(2);
  Gate gate;
  EXPECT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_OK);
  EXPECT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_OK);
  // Both earlier requests are unfinished because the gate is closed, so they fill the limit
  // whether or not a worker has picked them up yet.
  EXPECT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_LIMIT_EXCEEDED);
  ASSERT_TRUE(eventually([&] { return gate.entered == 2; }));
  // The gate has to open before destroy, which waits for running requests and would otherwise
  // never return.
  gate.open = true;
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
}

TEST(HelperQueues, DestroyWaitsForRunningRequests) {
  hyk_HelperQueue queue = make_queue(0);
  Gate gate;
  ASSERT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_OK);
  ASSERT_TRUE(eventually([&] { return gate.entered == 1; }));
  // Destroy blocks the test's own thread, so another thread must open the gate. The delay lets
  // destroy begin waiting first.
  std::thread opener([&] {
    std::this_thread::sleep_for(5ms);
    gate.open = true;
  });
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
  // The gate being open here shows that destroy did not return while the request was still held.
  EXPECT_TRUE(gate.open);
  opener.join();
}

class DelayedHelpers : public hyksim::test::OnVirtualClock {};

TEST_F(DelayedHelpers, CancelOfATagRunsEachOfItsCancelFunctionsOnce) {
  hyk_HelperQueue queue = make_queue(0);
  // Static, so that the lambdas below can use the counters without captures and still convert to
  // plain function pointers. They are set to 0 by hand because statics keep their values when the
  // test is repeated in one process.
  static std::atomic<int> ran, cancelled_runs;
  ran = cancelled_runs = 0;
  int tag7 = 7, tag8 = 8;
  const auto cancel_fn = [](void *) { ++cancelled_runs; };
  const auto run_fn = [](void *) { ++ran; };
  // Two requests share a tag and one has its own, each delayed by 1000 ms. The virtual clock
  // stands still, so all three are pending when the cancel comes.
  for (int *tag : {&tag7, &tag7, &tag8}) {
    hyk_HelperRequestProps props{tag, cancel_fn, 1000, 0};
    ASSERT_EQ(hyk_HelperSubmitRequest(queue, run_fn, nullptr, &props), HYK_OK);
  }
  uint32_t cancelled = 0;
  EXPECT_EQ(hyk_HelperCancelRequest(queue, &tag7, &cancelled), HYK_OK);
  EXPECT_EQ(cancelled, 2u);
  EXPECT_EQ(cancelled_runs, 2);
  // A second cancel of the same tag finds nothing, so the count is overwritten with 0 and no
  // cancel function runs again.
  EXPECT_EQ(hyk_HelperCancelRequest(queue, &tag7, &cancelled), HYK_OK);
  EXPECT_EQ(cancelled, 0u);
  EXPECT_EQ(cancelled_runs, 2);
  hyksim::clock_advance(1s);
  // Only the request tagged tag8 is left to run.
  ASSERT_TRUE(eventually([] { return ran == 1; }));
  EXPECT_EQ(cancelled_runs, 2);
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
}

TEST_F(DelayedHelpers, A5000msDelayRunsAt5000NotBefore) {
  hyk_HelperQueue queue = make_queue(0);
  std::atomic<int> ran{0};
  hyk_HelperRequestProps props{nullptr, nullptr, 5000, 0};
  ASSERT_EQ(hyk_HelperSubmitRequest(queue, count, &ran, &props), HYK_OK);
  hyksim::clock_advance(4999ms);
  // The clock is 1 ms short of the delay. This real pause gives a worker that woke too early time
  // to show itself before the check.
  std::this_thread::sleep_for(2ms);
  EXPECT_EQ(ran, 0);
  hyksim::clock_advance(1ms);
  ASSERT_TRUE(eventually([&] { return ran == 1; }));
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
}

TEST_F(DelayedHelpers, WorkersAboveTheFewestRetireAfterTheIdleTime) {
  hyk_HelperQueue queue = make_queue(0, 3, 100);
  EXPECT_EQ(hyksim::helper_workers(queue), 1u);
  Gate gate;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_OK);
  // Every request blocks its worker, so three can be inside the gate only if the queue has grown
  // from one worker to three.
  ASSERT_TRUE(eventually([&] { return gate.entered == 3; }));
  EXPECT_EQ(hyksim::helper_workers(queue), 3u);
  gate.open = true;
  ASSERT_TRUE(eventually([&] { return gate.left == 3; }));
  hyksim::clock_advance(99ms);
  EXPECT_EQ(hyksim::helper_workers(queue), 3u);
  // A worker counts its idle time from when it let its request go, which
  // may fall just after the first advance.
  EXPECT_TRUE(eventually([&] {
    hyksim::clock_advance(1ms);
    return hyksim::helper_workers(queue) == 1u;
  }));
  hyksim::clock_advance(1s);
  EXPECT_EQ(hyksim::helper_workers(queue), 1u);
  // Retired workers give way to new ones under the next burst.
  gate.open = false;
  // The entered count must start again from 0, or the wait below would be satisfied by the first
  // burst.
  gate.entered = 0;
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_OK);
  ASSERT_TRUE(eventually([&] { return gate.entered == 3; }));
  EXPECT_EQ(hyksim::helper_workers(queue), 3u);
  gate.open = true;
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
}

TEST(HelperQueues, ARequestRunsAsAWorldUnderItsSubmittersModule) {
  hyk_HelperQueue queue = make_queue(0);
  struct Seen {
    std::atomic<hyk_WorldID> world{HYK_INVALID_WORLD_ID};
    std::atomic<hyk_ModuleID> module{HYK_INVALID_MODULE_ID};
  } seen;
  const auto look = [](void *data) {
    auto *s = static_cast<Seen *>(data);
    // The module is stored before the world because the test waits for the world. Once that is
    // seen, the module value is already in place.
    s->module = hyksim::running_module();
    s->world = hyk_WorldGetID();
  };
  // The id is pushed only around the submit and popped before the result is checked, so the 7 seen
  // by the request comes from its submission.
  hyk_ModulePushId(7);
  ASSERT_EQ(hyk_HelperSubmitRequest(queue, look, &seen, nullptr), HYK_OK);
  hyk_ModulePopId();
  ASSERT_TRUE(eventually([&] { return seen.world != HYK_INVALID_WORLD_ID; }));
  EXPECT_EQ(seen.module, 7);
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
}

}  // namespace
