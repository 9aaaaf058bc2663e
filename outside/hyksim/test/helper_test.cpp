// Helper queues: the request limit, cancel by tag, delays on the virtual
// clock and destroy waiting for running requests.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hyk/helper.h"
#include "hyksim/clock.hpp"
#include "sdk/test/eventually.hpp"
#include "virtual_clock.hpp"

namespace {

using namespace std::chrono_literals;
using sdk::test::eventually;

hyk_HelperQueue make_queue(uint32_t max_requests, uint32_t max_worlds = 2) {
  hyk_HelperQueueProps props{};
  props.name = "testHelper";
  props.maxRequests = max_requests;
  props.minWorlds = 1;
  props.maxWorlds = max_worlds;
  hyk_HelperQueue queue = nullptr;
  EXPECT_EQ(hyk_HelperQueueCreate(&props, &queue), HYK_OK);
  return queue;
}

void count(void *data) { ++*static_cast<std::atomic<int> *>(data); }

struct Gate {
  std::atomic<int> entered{0};
  std::atomic<bool> open{false};
};
void wait_at_gate(void *data) {
  auto *gate = static_cast<Gate *>(data);
  ++gate->entered;
  while (!gate->open) std::this_thread::yield();
}

TEST(HelperQueues, ALimitOfTwoRefusesTheThirdSubmit) {
  hyk_HelperQueue queue = make_queue(2);
  Gate gate;
  EXPECT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_OK);
  EXPECT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_OK);
  EXPECT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_LIMIT_EXCEEDED);
  ASSERT_TRUE(eventually([&] { return gate.entered == 2; }));
  gate.open = true;
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
}

TEST(HelperQueues, DestroyWaitsForRunningRequests) {
  hyk_HelperQueue queue = make_queue(0);
  Gate gate;
  ASSERT_EQ(hyk_HelperSubmitRequest(queue, wait_at_gate, &gate, nullptr), HYK_OK);
  ASSERT_TRUE(eventually([&] { return gate.entered == 1; }));
  std::thread opener([&] {
    std::this_thread::sleep_for(5ms);
    gate.open = true;
  });
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
  EXPECT_TRUE(gate.open);
  opener.join();
}

class DelayedHelpers : public hyksim::test::OnVirtualClock {};

TEST_F(DelayedHelpers, CancelOfATagRunsEachOfItsCancelFunctionsOnce) {
  hyk_HelperQueue queue = make_queue(0);
  static std::atomic<int> ran, cancelled_runs;
  ran = cancelled_runs = 0;
  int tag7 = 7, tag8 = 8;
  const auto cancel_fn = [](void *) { ++cancelled_runs; };
  const auto run_fn = [](void *) { ++ran; };
  for (int *tag : {&tag7, &tag7, &tag8}) {
    hyk_HelperRequestProps props{tag, cancel_fn, 1000, 0};
    ASSERT_EQ(hyk_HelperSubmitRequest(queue, run_fn, nullptr, &props), HYK_OK);
  }
  uint32_t cancelled = 0;
  EXPECT_EQ(hyk_HelperCancelRequest(queue, &tag7, &cancelled), HYK_OK);
  EXPECT_EQ(cancelled, 2u);
  EXPECT_EQ(cancelled_runs, 2);
  EXPECT_EQ(hyk_HelperCancelRequest(queue, &tag7, &cancelled), HYK_OK);
  EXPECT_EQ(cancelled, 0u);
  EXPECT_EQ(cancelled_runs, 2);
  hyksim::clock_advance(1s);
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
  std::this_thread::sleep_for(2ms);
  EXPECT_EQ(ran, 0);
  hyksim::clock_advance(1ms);
  ASSERT_TRUE(eventually([&] { return ran == 1; }));
  EXPECT_EQ(hyk_HelperQueueDestroy(queue), HYK_OK);
}

}  // namespace
