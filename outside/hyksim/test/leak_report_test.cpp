// The leak report lines of the scheduling half, and fault injection into
// its fallible calls.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <atomic>

#include "callrecord/callrecord.hpp"
#include "hyk/bitvector.h"
#include "hyk/helper.h"
#include "hyk/timer.h"
#include "hyk/world.h"
#include "hyksim/kernel.hpp"
#include "sched_leaks.hpp"
#include "world_runner.hpp"

namespace {

using testing::Contains;
using testing::HasSubstr;

// Gathers the lines of the lock, world, timer and helper parts into one list, apart from the
// kernel's combined report. An empty list means that none of the four has anything left.
hyksim::LeakLines report() {
  hyksim::LeakLines lines;
  hyksim_locks_leaks(&lines);
  hyksim_worlds_leaks(&lines);
  hyksim_timers_leaks(&lines);
  hyksim_helpers_leaks(&lines);
  return lines;
}

TEST(LeakReport, NamesWhatIsLeftAndIsEmptyOnceAllIsGone) {
  // Starting from an empty report shows that the lines found later belong to the objects made
  // here.
  ASSERT_TRUE(report().empty());
  hyk_LockDomainID domain = HYK_LOCK_DOMAIN_INVALID;
  ASSERT_EQ(hyk_LockDomainCreate("leakDomain", 1, 0, &domain), HYK_OK);
  hyk_LockProps props{"leakLock", 1, 0, domain, 3};
  hyk_Spinlock lock = nullptr;
  ASSERT_EQ(hyk_SpinlockCreate(&props, &lock), HYK_OK);
  hyk_Semaphore sema = nullptr;
  ASSERT_EQ(hyk_BinarySemaCreate("leakSema", 1, 0, &sema), HYK_OK);
  hyk_TimerQueue timers = nullptr;
  ASSERT_EQ(hyk_TimerQueueCreate("leakTimers", 1, 0, 1, &timers), HYK_OK);
  hyk_Timer timer = HYK_TIMER_INVALID;
  // The long delay keeps the timer pending, so it gets a line of its own besides that of its
  // queue.
  ASSERT_EQ(hyk_TimerSchedule(timers, [](void *) {}, nullptr, 600000000, 0, &timer), HYK_OK);
  hyk_HelperQueueProps helper_props{};
  helper_props.name = "leakHelpers";
  helper_props.maxWorlds = 1;
  hyk_HelperQueue helpers = nullptr;
  ASSERT_EQ(hyk_HelperQueueCreate(&helper_props, &helpers), HYK_OK);
  // The body is empty and may end at once, yet the world is expected in the report until someone
  // has waited for its death.
  const hyk_WorldID world = hyksim::test::start_world("leakWorld", [] {});

  // The kernel's own report carries them under their subsystems.
  const std::string kernel_report = hyksim::leaks().text();
  EXPECT_THAT(kernel_report, HasSubstr("worlds: world \"leakWorld\""));
  EXPECT_THAT(kernel_report, HasSubstr("timers: timer queue \"leakTimers\""));
  EXPECT_THAT(kernel_report, HasSubstr("helper queues: helper queue \"leakHelpers\""));
  EXPECT_THAT(kernel_report, HasSubstr("locks: spin lock \"leakLock\""));

  const hyksim::LeakLines lines = report();
  for (const char *what : {"lock domain \"leakDomain\"", "spin lock \"leakLock\"",
                           "semaphore \"leakSema\"", "timer queue \"leakTimers\"",
                           "on \"leakTimers\" still scheduled", "helper queue \"leakHelpers\"",
                           "world \"leakWorld\""})
    EXPECT_THAT(lines, Contains(HasSubstr(what)));

  EXPECT_EQ(hyk_WorldWaitForDeath(world), HYK_OK);
  EXPECT_EQ(hyk_HelperQueueDestroy(helpers), HYK_OK);
  EXPECT_EQ(hyk_TimerQueueDestroy(timers), HYK_OK);
  EXPECT_EQ(hyk_SemaDestroy(sema), HYK_OK);
  // The lock goes before the domain it was created in, the reverse of the order in which they were
  // made.
  EXPECT_EQ(hyk_SpinlockDestroy(lock), HYK_OK);
  EXPECT_EQ(hyk_LockDomainDestroy(domain), HYK_OK);
  EXPECT_TRUE(report().empty());
}

// An injected failure replaces the result of the next call by that name. For a call that returns a
// status the value is the status itself; for one that returns a pointer, 0 comes back as null.
TEST(FaultInjection, AFailedCallAnswersTheInjectedStatusOrNull) {
  callrecord::fail_next("hyk_TimerQueueCreate", HYK_NO_MEMORY);
  hyk_TimerQueue queue = nullptr;
  EXPECT_EQ(hyk_TimerQueueCreate("failing", 1, 0, 1, &queue), HYK_NO_MEMORY);
  EXPECT_EQ(queue, nullptr);
  callrecord::fail_next("hyk_BitVectorAlloc", 0);
  EXPECT_EQ(hyk_BitVectorAlloc(0, 8), nullptr);
  // The injection was used up by the call before, so this one succeeds and its vector must be
  // freed.
  hyk_BitVector *bv = hyk_BitVectorAlloc(0, 8);
  EXPECT_NE(bv, nullptr);
  hyk_BitVectorFree(0, bv);
  callrecord::reset();
  EXPECT_TRUE(report().empty());
}

}  // namespace
