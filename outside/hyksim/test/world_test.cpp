// Worlds: the outcomes of hyk_WorldWait, death and reaping, sleeps on the
// virtual clock, processor binding and the topology.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "hyk/world.h"
#include "hyksim/clock.hpp"
#include "hyksim/sched.hpp"
#include "sdk/test/eventually.hpp"
#include "world_runner.hpp"

namespace {

using hyksim::test::start_world;
using sdk::test::eventually;

hyk_Spinlock make_lock() {
  hyk_LockProps props{"waitLock", 1, 0, HYK_LOCK_DOMAIN_INVALID, HYK_LOCK_RANK_UNRANKED};
  hyk_Spinlock lock = nullptr;
  EXPECT_EQ(hyk_SpinlockCreate(&props, &lock), HYK_OK);
  return lock;
}

// What the test does to the waiter: wakeup_before acts before the world is started, the later ones
// once it is seen waiting.
enum class Then { nothing, wakeup_before, wakeup, wakeup_event_zero_then_force, force, destroy };

struct WaitCase {
  const char *name;
  hyk_WorldEventID event;
  uint32_t timeout_ms;
  Then then;
  HYK_ReturnStatus expected;
};

// Rows with HYK_TIMEOUT_NONE need an action to end the wait. The others end by themselves, so the
// test does not look for their waiter, which may already be gone.
const WaitCase wait_cases[] = {
    {"wakeup_before_is_lost", 7, 5, Then::wakeup_before, HYK_TIMEOUT},
    {"wakeup_during", 7, HYK_TIMEOUT_NONE, Then::wakeup, HYK_OK},
    {"force", 7, HYK_TIMEOUT_NONE, Then::force, HYK_WAIT_INTERRUPTED},
    {"destroy", 7, HYK_TIMEOUT_NONE, Then::destroy, HYK_DEATH_PENDING},
    {"timeout_zero", 7, 0, Then::nothing, HYK_TIMEOUT},
    {"timeout_5ms", 7, 5, Then::nothing, HYK_TIMEOUT},
    {"event_zero_ends_only_by_force", 0, HYK_TIMEOUT_NONE, Then::wakeup_event_zero_then_force,
     HYK_WAIT_INTERRUPTED},
};

class WorldWait : public testing::TestWithParam<WaitCase> {};

// The world takes the lock, waits with it and, after the wait, finds it
// free; while the world waits the test can take it.
TEST_P(WorldWait, Outcome) {
  const WaitCase &c = GetParam();
  hyk_Spinlock lock = make_lock();
  std::atomic<bool> done{false}, free_after{false};
  std::atomic<uint32_t> result{0};
  // No world waits yet, so this wakeup finds nobody and the later wait must run out its 5 ms.
  if (c.then == Then::wakeup_before) hyk_WorldWakeup(c.event);
  const hyk_WorldID world = start_world("waiter", [&] {
    hyk_SpinlockLock(lock);
    result = hyk_WorldWait(c.event, lock, c.timeout_ms, "test");
    // Succeeds only if hyk_WorldWait has released the lock and not taken it again, which must hold
    // for each outcome.
    free_after = hyk_SpinlockTryLock(lock);
    if (free_after) hyk_SpinlockUnlock(lock);
    done = true;
  });
  ASSERT_NE(world, HYK_INVALID_WORLD_ID);
  if (c.timeout_ms == HYK_TIMEOUT_NONE) {
    // A wakeup or force sent before the world is registered as waiting would be lost, and the
    // untimed wait would then not end.
    ASSERT_TRUE(eventually([&] { return hyksim::waiters_on(c.event) == 1; }));
    EXPECT_TRUE(hyk_SpinlockTryLock(lock));
    hyk_SpinlockUnlock(lock);
    switch (c.then) {
      case Then::wakeup:
        hyk_WorldWakeup(c.event);
        break;
      case Then::force:
        hyk_WorldForceWakeup(world);
        break;
      case Then::destroy:
        hyk_WorldDestroy(world);
        break;
      case Then::wakeup_event_zero_then_force:
        hyk_WorldWakeup(0);
        // Gives a wrongly delivered wakeup time to end the wait before done is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_FALSE(done);
        hyk_WorldForceWakeup(world);
        break;
      default:
        break;
    }
  }
  // Reaping joins the thread, so result is final and the locals captured by reference may go out
  // of scope.
  EXPECT_EQ(hyk_WorldWaitForDeath(world), HYK_OK);
  EXPECT_EQ(result.load(), c.expected) << HYK_ReturnStatusToString(result);
  EXPECT_TRUE(free_after);
  hyk_SpinlockDestroy(lock);
}

INSTANTIATE_TEST_SUITE_P(Cases, WorldWait, testing::ValuesIn(wait_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Two worlds wait on 11 and one on 12. Waking 11 brings woken to 2; the third leaves through
// hyk_WorldDestroy with HYK_DEATH_PENDING, so the count stays at 2.
TEST(Worlds, WakeupReachesEveryWaiterOfItsEventOnly) {
  std::atomic<int> woken{0};
  hyk_WorldID ids[3];
  const hyk_WorldEventID events[3] = {11, 11, 12};
  for (int i = 0; i < 3; ++i)
    ids[i] = start_world("pair", [&woken, event = events[i]] {
      if (hyk_WorldWait(event, HYK_LOCK_INVALID, HYK_TIMEOUT_NONE, "pair") == HYK_OK) ++woken;
    });
  ASSERT_TRUE(eventually([] { return hyksim::waiters_on(11) == 2 && hyksim::waiters_on(12) == 1; }));
  hyk_WorldWakeup(11);
  EXPECT_EQ(hyk_WorldWaitForDeath(ids[0]), HYK_OK);
  EXPECT_EQ(hyk_WorldWaitForDeath(ids[1]), HYK_OK);
  EXPECT_EQ(woken, 2);
  EXPECT_EQ(hyk_WorldDestroy(ids[2]), HYK_OK);
  EXPECT_EQ(hyk_WorldWaitForDeath(ids[2]), HYK_OK);
  EXPECT_EQ(woken, 2);
  // The reap above has removed the id, so a second wait for the same death finds nothing.
  EXPECT_EQ(hyk_WorldWaitForDeath(ids[2]), HYK_NOT_FOUND);
}

TEST(Worlds, KillAndReapEndsASleeperAndTimesOutOnAWorldThatIgnoresDeath) {
  std::atomic<uint32_t> slept{0};
  // Sleeps 60 s, longer than the 5 s that the reaping below allows, so the pending death has to
  // end it.
  const hyk_WorldID sleeper = start_world("sleeper", [&] { slept = hyk_WorldSleep(60000000); });
  ASSERT_TRUE(eventually([&] {
    hyk_WorldID found;
    return hyk_WorldFind("sleeper", &found) == HYK_OK && found == sleeper;
  }));
  // Sleepers wait on event 0. Without this check the death could be set before the sleep begins,
  // and the test would not show that a running sleep is cut short.
  ASSERT_TRUE(eventually([] { return hyksim::waiters_on(0) >= 1; }));
  EXPECT_EQ(World_KillAndReap(sleeper, 5), HYK_OK);
  EXPECT_EQ(slept.load(), HYK_DEATH_PENDING);

  std::atomic<bool> release{false};
  const hyk_WorldID stubborn = start_world("stubborn", [&] {
    while (!release) std::this_thread::yield();
  });
  // The death is marked, but this world never asks for it. After HYK_TIMEOUT it is still
  // registered, so it can be reaped once released.
  EXPECT_EQ(World_KillAndReap(stubborn, 0), HYK_TIMEOUT);
  release = true;
  EXPECT_EQ(hyk_WorldWaitForDeath(stubborn), HYK_OK);
}

TEST(Worlds, WaitForDeathIsInterruptedByForceWakeup) {
  std::atomic<bool> release{false};
  std::atomic<uint32_t> status{0};
  const hyk_WorldID busy = start_world("busy", [&] {
    while (!release) std::this_thread::yield();
  });
  const hyk_WorldID reaper = start_world("reaper", [&] { status = hyk_WorldWaitForDeath(busy); });
  // A wait for a death is registered under event 0 too; a force sent before that point would have
  // no effect.
  ASSERT_TRUE(eventually([] { return hyksim::waiters_on(0) >= 1; }));
  hyk_WorldForceWakeup(reaper);
  EXPECT_EQ(hyk_WorldWaitForDeath(reaper), HYK_OK);
  EXPECT_EQ(status.load(), HYK_WAIT_INTERRUPTED);
  // The interrupted reaper has left this world unreaped, so the test lets it end and reaps it
  // itself.
  release = true;
  EXPECT_EQ(hyk_WorldWaitForDeath(busy), HYK_OK);
}

TEST(Worlds, BindingMovesMyCPUAndTheNode) {
  hyksim::Topology topology;
  topology.cpus = 8;
  topology.numa_nodes = 2;
  // An entry here overrides the derived answer: relation 10 gives 4 instead of the 8 processors,
  // while relation 1 falls back to the 2 NUMA nodes.
  topology.relation_nodes[10] = 4;
  hyksim::set_topology(topology);
  EXPECT_EQ(hyk_PCPUGetCount(), 8u);
  EXPECT_EQ(hyk_NUMANodeCount(), 2u);
  EXPECT_EQ(CPUTopology_NumRelationNodes(10), 4u);
  EXPECT_EQ(CPUTopology_NumRelationNodes(1), 2u);
  // 8 processors over 2 nodes make 4 per node, so processor 5 lies on node 5 / 4 = 1.
  EXPECT_EQ(hyk_PCPUToNUMANode(5), 1u);

  std::atomic<bool> bound{false}, release{false};
  // 99 lies outside the processors 0 to 7 and so marks that the world has not answered yet.
  std::atomic<uint32_t> cpu_seen{99};
  const hyk_WorldID world = start_world("bound", [&] {
    while (!bound) std::this_thread::yield();
    cpu_seen = hyk_PCPUMyCPU();
    while (!release) std::this_thread::yield();
  });
  EXPECT_EQ(hyk_WorldBindToPCPU(world, 8), HYK_BAD_PARAM);
  EXPECT_EQ(hyk_WorldBindToPCPU(world, 6), HYK_OK);
  bound = true;
  ASSERT_TRUE(eventually([&] { return cpu_seen != 99; }));
  EXPECT_EQ(cpu_seen.load(), 6u);
  EXPECT_EQ(hyk_WorldSetAffinityNode(world, 2), HYK_BAD_PARAM);
  // Processor 6 lies on node 1, so this also moves the world to processor 0, the first of node 0.
  EXPECT_EQ(hyk_WorldSetAffinityNode(world, 0), HYK_OK);
  release = true;
  EXPECT_EQ(hyk_WorldWaitForDeath(world), HYK_OK);
  // The topology is shared by the whole process, so the tests that follow need the default back.
  hyksim::set_topology(hyksim::default_topology());
}

TEST(Worlds, HyksimCpusSetsTheProcessorCount) {
  unsetenv("HYKSIM_CPUS");
  EXPECT_EQ(hyksim::default_topology().cpus, 8u);
  // Zero and text that is no number both leave the default of 8.
  for (const auto &[text, cpus] : {std::pair{"3", 3u}, {"0", 8u}, {"many", 8u}}) {
    setenv("HYKSIM_CPUS", text, 1);
    EXPECT_EQ(hyksim::default_topology().cpus, cpus) << text;
  }
  unsetenv("HYKSIM_CPUS");
}

struct BottomHalfRun {
  std::atomic<int> runs{0};
  std::atomic<uint32_t> cpu{99};
};

TEST(BottomHalves, RunOnTheProcessorThatScheduledThem) {
  BottomHalfRun seen;
  hyk_BHID bh = 0;
  ASSERT_EQ(hyk_BHRegister(
                [](void *data) {
                  auto *run = static_cast<BottomHalfRun *>(data);
                  run->cpu = hyk_PCPUMyCPU();
                  // Counted after cpu is stored, so a test that sees runs at 1 also sees the
                  // processor.
                  ++run->runs;
                },
                &seen, "testBH", &bh),
            HYK_OK);
  std::atomic<bool> bound{false};
  const hyk_WorldID world = start_world("scheduler", [&] {
    while (!bound) std::this_thread::yield();
    hyk_BHSchedule(bh);
  });
  // Bound before the world is let go, so that the processor it schedules from is known to be 3.
  ASSERT_EQ(hyk_WorldBindToPCPU(world, 3), HYK_OK);
  bound = true;
  EXPECT_EQ(hyk_WorldWaitForDeath(world), HYK_OK);
  // The death of the scheduling world does not show that the bottom half has run, so the test
  // waits for the count.
  ASSERT_TRUE(eventually([&] { return seen.runs == 1; }));
  EXPECT_EQ(seen.cpu.load(), 3u);
  EXPECT_EQ(hyk_BHUnregister(bh), HYK_OK);
  EXPECT_EQ(hyk_BHSchedule(bh), HYK_NOT_FOUND);
}

}  // namespace
