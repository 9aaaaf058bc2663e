// The clock and timer queues: virtual time, periodic phase, removal while a
// callback runs, and what a real-clock sleep costs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "hyk/lock.h"
#include "hyk/timer.h"
#include "hyk/world.h"
#include "hyksim/clock.hpp"
#include "hyksim/sched.hpp"
#include "sdk/test/eventually.hpp"
#include "virtual_clock.hpp"
#include "world_runner.hpp"

namespace {

using namespace std::chrono_literals;
using hyksim::clock_advance;
using hyksim::test::start_world;
using sdk::test::eventually;

// Uses EXPECT because gtest's ASSERT macros return without a value and so don't compile in a
// function that returns a queue.
hyk_TimerQueue make_queue() {
  hyk_TimerQueue queue = nullptr;
  EXPECT_EQ(hyk_TimerQueueCreate("testQueue", 1, 0, 1, &queue), HYK_OK);
  return queue;
}

// The callback may run on the queue's thread while the test reads the number, so data must point
// to an atomic int.
void count(void *data) { ++*static_cast<std::atomic<int> *>(data); }

// At 1,000,000,000 cycles per second a microsecond is 1000 cycles. Conversion back rounds down:
// 1500 cycles give 1 us.
TEST(Clock, CyclesRunAtTheConfiguredRate) {
  EXPECT_EQ(hyk_TimerCyclesPerSecond(), 1000000000u);
  EXPECT_EQ(hyk_TimerUSToTC(5), 5000u);
  EXPECT_EQ(hyk_TimerUnsignedTCToMS(2500000000u), 2500u);
  EXPECT_EQ(hyk_TimerUnsignedTCToUS(1500), 1u);
}

class Timers : public hyksim::test::OnVirtualClock {};

// Runs a 600 s one-shot timer, a 10 s periodic timer and a 30 s wait by moving the clock by hand,
// then checks that little real time went by.
TEST_F(Timers, VirtualTimeCostsNoWallTime) {
  const auto wall_start = std::chrono::steady_clock::now();
  hyk_TimerQueue queue = make_queue();
  std::atomic<int> one_shot{0}, periodic{0};
  std::atomic<uint32_t> waited{0};
  hyk_Timer long_one = HYK_TIMER_INVALID, tick = HYK_TIMER_INVALID;
  ASSERT_EQ(hyk_TimerAdd(queue, count, &one_shot, 600000000, HYK_TIMER_ONE_SHOT,
                         HYK_LOCK_DOMAIN_INVALID, HYK_LOCK_RANK_UNRANKED, &long_one),
            HYK_OK);
  ASSERT_EQ(hyk_TimerSchedule(queue, count, &periodic, 10000000, 10000000, &tick), HYK_OK);
  const hyk_WorldID waiter =
      start_world("waiter", [&] { waited = hyk_WorldWait(3, HYK_LOCK_INVALID, 30000, "30 s"); });
  // The clock must not move before the world waits, or its 30 s would start from a later time.
  ASSERT_TRUE(eventually([] { return hyksim::waiters_on(3) == 1; }));
  const uint64_t cycles_before = hyk_GetTimerCycles();

  // Ticks fall due at 10, 20, up to 90 s, which makes 9. The wait ran out at 30 s, and the
  // one-shot timer is still 505 s away.
  clock_advance(95s);
  EXPECT_EQ(periodic, 9);
  EXPECT_EQ(one_shot, 0);
  EXPECT_EQ(hyk_WorldWaitForDeath(waiter), HYK_OK);
  EXPECT_EQ(waited.load(), HYK_TIMEOUT);
  EXPECT_EQ(hyk_TimerUnsignedTCToMS(hyk_GetTimerCycles() - cycles_before), 95000u);
  // The clock now stands at 600 s, where the one-shot timer and the 60th tick are both due.
  clock_advance(505s);
  EXPECT_EQ(one_shot, 1);
  EXPECT_EQ(periodic, 60);

  EXPECT_EQ(hyk_TimerRemove(tick), HYK_OK);
  // A one-shot timer that has fired is no longer known to its queue.
  EXPECT_EQ(hyk_TimerRemove(long_one), HYK_NOT_FOUND);
  EXPECT_EQ(hyk_TimerQueueDestroy(queue), HYK_OK);
  const auto wall = std::chrono::steady_clock::now() - wall_start;
  std::printf("600 s of virtual time took %lld us of wall time\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(wall).count()));
  EXPECT_LT(wall, 2s);  // generous: the goal (50 ms) is measured by the benchmark
}

TEST_F(Timers, ADelayRunsAtItsDeadlineNotBefore) {
  hyk_TimerQueue queue = make_queue();
  std::atomic<int> fired{0};
  // A period of 0 makes the timer fire once, after 5,000,000 us. It must be silent at 4999 ms and
  // fire at 5000 ms.
  ASSERT_EQ(hyk_TimerSchedule(queue, count, &fired, 5000000, 0, nullptr), HYK_OK);
  clock_advance(4999ms);
  EXPECT_EQ(fired, 0);
  clock_advance(1ms);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(hyk_TimerQueueDestroy(queue), HYK_OK);
}

// In automatic mode the clock moves by itself to the next deadline. The sleeper needs 30 s, so it
// passes the ticks at 10 and 20 s and stops at exactly 30 s.
TEST_F(Timers, AutoModeJumpsToTheNearestDeadlineOnceAllWait) {
  hyk_TimerQueue queue = make_queue();
  std::atomic<int> ticks{0};
  hyk_Timer tick = HYK_TIMER_INVALID;
  ASSERT_EQ(hyk_TimerSchedule(queue, count, &ticks, 10000000, 10000000, &tick), HYK_OK);
  const uint64_t start = hyksim::clock_now_ns();
  std::atomic<uint32_t> slept{0};
  const hyk_WorldID sleeper = start_world("sleeper", [&] { slept = hyk_WorldSleep(30000000); });
  hyksim::clock_set_auto(true);
  EXPECT_EQ(hyk_WorldWaitForDeath(sleeper), HYK_OK);
  // Switched off as soon as the sleeper ends, because the periodic timer would give the clock
  // further deadlines to jump to.
  hyksim::clock_set_auto(false);
  EXPECT_EQ(slept.load(), HYK_OK);
  EXPECT_EQ(hyksim::clock_now_ns() - start, 30000000000u);
  // The third tick is due at the same instant as the sleeper's wakeup and may finish a little
  // later, hence the polling.
  EXPECT_TRUE(eventually([&] { return ticks == 3; }));
  EXPECT_EQ(hyk_TimerCancel(tick, true), HYK_OK);
  EXPECT_EQ(hyk_TimerQueueDestroy(queue), HYK_OK);
}

// Ends the process, failing, where a regression would hang the advance.
void advance_or_fail(std::chrono::microseconds by) {
  // The advance runs on a thread of its own, so this one can give up after 20 s of real time.
  std::promise<void> returned;
  std::future<void> advanced = returned.get_future();
  std::thread advancer([&] {
    clock_advance(by);
    returned.set_value();
  });
  if (advanced.wait_for(20s) != std::future_status::ready) {
    std::fprintf(stderr, "clock_advance(%lld us) did not return\n", static_cast<long long>(by.count()));
    // A stuck thread can't be joined, so the process ends here instead of hanging in join.
    std::abort();
  }
  advancer.join();
}

// Carries the length of the nap in and the results out. status starts as HYK_TIMEOUT, so HYK_OK
// can only come from the sleep.
struct Napper {
  uint64_t nap_us;
  std::atomic<int> woke{0};
  std::atomic<uint32_t> status{HYK_TIMEOUT};
  std::atomic<uint64_t> woke_at_ns{0};
};

// Raises woke last, so whoever sees it at 1 also finds the status and the time filled in.
void nap(void *data) {
  auto *n = static_cast<Napper *>(data);
  n->status = hyk_WorldSleep(n->nap_us);
  n->woke_at_ns = hyksim::clock_now_ns();
  ++n->woke;
}

// The callback starts at 1 s and naps 2000 us, so it wakes at 1.002 s, and the advance still ends
// at 10 s. The results are read without polling, so the advance must not return before the
// callback is done.
TEST_F(Timers, ACallbackSleepingOnTheVirtualClockLetsTheAdvanceFinish) {
  hyk_TimerQueue queue = make_queue();
  Napper napper{2000};
  const uint64_t start = hyksim::clock_now_ns();
  ASSERT_EQ(hyk_TimerSchedule(queue, nap, &napper, 1000000, 0, nullptr), HYK_OK);
  // The advance steps to the callback at 1 s, then to the end of its nap.
  advance_or_fail(10s);
  EXPECT_EQ(napper.woke, 1);
  EXPECT_EQ(napper.status.load(), HYK_OK);
  EXPECT_EQ(napper.woke_at_ns - start, 1002000000u);
  EXPECT_EQ(hyksim::clock_now_ns() - start, 10000000000u);
  EXPECT_EQ(hyk_TimerQueueDestroy(queue), HYK_OK);
}

// A handshake between test and callback: the callback sets entered, waits for release and sets
// finished as its last act.
struct Blocking {
  std::atomic<bool> entered{false}, release{false}, finished{false};
};

void block(void *data) {
  auto *b = static_cast<Blocking *>(data);
  b->entered = true;
  while (!b->release) std::this_thread::yield();
  b->finished = true;
}

// Real clock: the callback runs on the queue's thread while the test removes it.
TEST(TimerRemoval, RemoveSyncAndCancelWithWaitReturnAfterTheRunningCallback) {
  for (const bool use_cancel : {false, true}) {
    hyk_TimerQueue queue = make_queue();
    Blocking b;
    hyk_Timer timer = HYK_TIMER_INVALID;
    ASSERT_EQ(hyk_TimerSchedule(queue, block, &b, 0, 0, &timer), HYK_OK);
    // Without this the removal could find the timer still pending and would not show the wait for
    // a running callback.
    ASSERT_TRUE(eventually([&] { return b.entered.load(); }));
    // The removal below blocks the test's own thread, so another thread has to let the callback
    // go.
    std::thread releaser([&] {
      std::this_thread::sleep_for(5ms);
      b.release = true;
    });
    EXPECT_EQ(use_cancel ? hyk_TimerCancel(timer, true) : hyk_TimerRemoveSync(timer), HYK_OK);
    // True straight after the call returns, which shows that the call waited for the callback to
    // end.
    EXPECT_TRUE(b.finished);
    // The thread uses b, which goes away at the end of this pass of the loop.
    releaser.join();
    EXPECT_EQ(hyk_TimerRemove(timer), HYK_NOT_FOUND);
    EXPECT_EQ(hyk_TimerQueueDestroy(queue), HYK_OK);
  }
}

TEST(TimerRemoval, RemovingAPendingTimerStopsItAndAPeriodicOneStopsRepeating) {
  hyk_TimerQueue queue = make_queue();
  std::atomic<int> fired{0};
  hyk_Timer later = HYK_TIMER_INVALID;
  // Due in 60 s of real time, so it is still pending when it is removed. The second removal finds
  // nothing.
  ASSERT_EQ(hyk_TimerSchedule(queue, count, &fired, 60000000, 0, &later), HYK_OK);
  EXPECT_EQ(hyk_TimerRemove(later), HYK_OK);
  EXPECT_EQ(hyk_TimerRemove(later), HYK_NOT_FOUND);
  hyk_Timer fast = HYK_TIMER_INVALID;
  ASSERT_EQ(hyk_TimerAdd(queue, count, &fired, 1000, HYK_TIMER_PERIODIC, HYK_LOCK_DOMAIN_INVALID,
                         HYK_LOCK_RANK_UNRANKED, &fast),
            HYK_OK);
  ASSERT_TRUE(eventually([&] { return fired >= 2; }));
  // The waiting form is needed: a callback still running could raise the number after it is copied
  // into after.
  EXPECT_EQ(hyk_TimerCancel(fast, true), HYK_OK);
  const int after = fired;
  // Five periods of the 1 ms timer, long enough for a timer that still repeats to show.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(fired, after);
  // The mode is neither HYK_TIMER_ONE_SHOT nor HYK_TIMER_PERIODIC.
  EXPECT_EQ(hyk_TimerAdd(queue, count, &fired, 1, 0x1234, HYK_LOCK_DOMAIN_INVALID,
                         HYK_LOCK_RANK_UNRANKED, nullptr),
            HYK_BAD_PARAM);
  EXPECT_EQ(hyk_TimerQueueDestroy(queue), HYK_OK);
}

// A timer added with a lock rank runs its callback as if it held a lock of
// that rank in that domain.
struct CallbackLockCase {
  const char *name;
  hyk_LockRank timer_rank;
  bool same_domain;
  hyk_LockRank taken_rank;
  const char *abort_message;  // null: the callback takes its lock
};

// Under a timer of rank 20, taking rank 19 or 20 aborts and 21 passes, so ranks must strictly
// rise. Another domain or an unranked timer lifts the rule. The messages are regular expressions,
// hence the escaped parentheses.
const CallbackLockCase callback_lock_cases[] = {
    {"lower_rank_aborts", 20, true, 19,
     "taking \"taken\" \\(rank 19\\) while holding \"testQueue\" \\(rank 20\\)"},
    {"equal_rank_aborts", 20, true, 20, "rank violation"},
    {"higher_rank_passes", 20, true, 21, nullptr},
    {"other_domain_passes", 20, false, 19, nullptr},
    {"unranked_timer_passes", HYK_LOCK_RANK_UNRANKED, true, 1, nullptr},
};

struct CallbackLock {
  hyk_Spinlock lock;
  std::atomic<bool> done{false};
};

// Sets done after the unlock, so the test sees it only when the lock is free again.
void take_lock(void *data) {
  auto *c = static_cast<CallbackLock *>(data);
  hyk_SpinlockLock(c->lock);
  hyk_SpinlockUnlock(c->lock);
  c->done = true;
}

// Holds the whole scenario, from domains to cleanup, so that a death test can run it in its child
// process. In the cases that abort, the callback ends the process and the lines after the timer's
// start don't matter.
void run_callback_taking_lock(const CallbackLockCase &c) {
  hyk_LockDomainID timer_domain = HYK_LOCK_DOMAIN_INVALID, other = HYK_LOCK_DOMAIN_INVALID;
  ASSERT_EQ(hyk_LockDomainCreate("timerDomain", 1, 0, &timer_domain), HYK_OK);
  ASSERT_EQ(hyk_LockDomainCreate("otherDomain", 1, 0, &other), HYK_OK);
  hyk_LockProps props{"taken", 1, 0, c.same_domain ? timer_domain : other, c.taken_rank};
  CallbackLock data;
  ASSERT_EQ(hyk_SpinlockCreate(&props, &data.lock), HYK_OK);
  hyk_TimerQueue queue = make_queue();
  ASSERT_EQ(hyk_TimerAdd(queue, take_lock, &data, 0, HYK_TIMER_ONE_SHOT, timer_domain,
                         c.timer_rank, nullptr),
            HYK_OK);
  EXPECT_TRUE(eventually([&] { return data.done.load(); }));
  // The queue goes before the lock and the domains, since its callback uses them and the data on
  // this stack.
  EXPECT_EQ(hyk_TimerQueueDestroy(queue), HYK_OK);
  hyk_SpinlockDestroy(data.lock);
  hyk_LockDomainDestroy(timer_domain);
  hyk_LockDomainDestroy(other);
}

class TimerCallbackLocks : public testing::TestWithParam<CallbackLockCase> {};

TEST_P(TimerCallbackLocks, PassOrAbortNamingTheQueueAndTheLock) {
  // Makes the death test start the program afresh for its child instead of continuing from a plain
  // fork, which is unreliable once other threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const CallbackLockCase &c = GetParam();
  if (c.abort_message) {
    EXPECT_DEATH(run_callback_taking_lock(c), c.abort_message);
  } else {
    run_callback_taking_lock(c);
  }
}

// Each case's name becomes part of its test name, where gtest accepts only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Ranks, TimerCallbackLocks, testing::ValuesIn(callback_lock_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Reports rather than asserts the tight bound: this machine is shared.
TEST(RealClock, A100msSleepTakesAtLeast100ms) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(hyk_WorldSleep(100000), HYK_OK);
  const auto took = std::chrono::steady_clock::now() - start;
  std::printf("a 100 ms sleep took %lld us\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
  // The lower bound is the real promise of a sleep. The upper bound of 1 s just catches a gross
  // delay.
  EXPECT_GE(took, 100ms);
  EXPECT_LT(took, 1s);
}

}  // namespace
