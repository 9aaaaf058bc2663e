// The kernel stand-in's scheduling services beside their plain peers: a
// nested pair of ranked spin locks (rank checks on and off) beside two
// std::mutex; a wakeup-to-wait handoff between two worlds beside a
// condition-variable ping-pong; the lock-free ring beside
// boost::lockfree::queue; and the virtual clock's cost for 95 s of timers
// and waits, and a real-clock 100 ms sleep.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/lockfree/queue.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "hyk/bufring.h"
#include "hyk/lock.h"
#include "hyk/timer.h"
#include "hyk/world.h"
#include "hyksim/clock.hpp"
#include "hyksim/sched.hpp"
#include "peer_ratio_reporter.hpp"

namespace {

// Times pairs of rival primitives by running the same short sequence on each, then reports them
// side by side. The lock, ring and queue loops run on one thread, so they show uncontended cost,
// while the handoff loops bounce a turn between the timing thread and a partner. Rank checking and
// the choice of clock are settings outside any one benchmark, so a function that changes them puts
// them back before it returns. The main function runs the registered benchmarks through a reporter
// that is told which names are peers.
void BM_spinlock_pair(benchmark::State &state) {
  hyksim::set_rank_checks(state.range(0) != 0);
  hyk_LockDomainID domain = HYK_LOCK_DOMAIN_INVALID;
  hyk_LockDomainCreate("bench", 1, 0, &domain);
  // The loop takes these in rising rank order, 12282 and then 12283, and unlocks in reverse. Keep
  // the ranks and the locking order in step, because the run with Arg(1) has the checks on.
  hyk_LockProps outer_props{"outer", 1, 0, domain, 12282}, inner_props{"inner", 1, 0, domain, 12283};
  hyk_Spinlock outer = nullptr, inner = nullptr;
  hyk_SpinlockCreate(&outer_props, &outer);
  hyk_SpinlockCreate(&inner_props, &inner);
  for (auto _ : state) {
    hyk_SpinlockLock(outer);
    hyk_SpinlockLock(inner);
    hyk_SpinlockUnlock(inner);
    hyk_SpinlockUnlock(outer);
  }
  hyk_SpinlockDestroy(inner);
  hyk_SpinlockDestroy(outer);
  hyk_LockDomainDestroy(domain);
  // The Arg(0) run leaves the checks off, and the benchmarks after it use locks too.
  hyksim::set_rank_checks(true);
}

void BM_std_mutex_pair(benchmark::State &state) {
  std::mutex outer, inner;
  for (auto _ : state) {
    outer.lock();
    inner.lock();
    inner.unlock();
    outer.unlock();
  }
}

// Two parties hand a turn back and forth; each waits for its own event
// under the turn's lock, which hyk_WorldWait gives up as it starts to wait.
struct Handoff {
  hyk_Spinlock lock = nullptr;
  int turn = 0;
  bool stop = false;
  void pass_to(int next) {
    hyk_SpinlockLock(lock);
    turn = next;
    hyk_SpinlockUnlock(lock);
    // The event is the address of turn plus the party's number, so parties 0 and 1 sleep on
    // different events and a wakeup names just one of them.
    hyk_WorldWakeup(reinterpret_cast<hyk_WorldEventID>(&turn) + next);
  }
  // False once stopped.
  bool await(int me) {
    // The turn is tested under the lock that pass_to takes to change it, so a handoff cannot slip
    // in between the test and the start of the wait.
    hyk_SpinlockLock(lock);
    while (turn != me && !stop) {
      hyk_WorldWait(reinterpret_cast<hyk_WorldEventID>(&turn) + me, lock, HYK_TIMEOUT_NONE,
                    "handoff");
      // The wait comes back without the lock, so it is taken again before the loop tests turn and
      // stop; a wakeup that changed neither simply waits again.
      hyk_SpinlockLock(lock);
    }
    // Read while the lock is still held, since stop is written under it.
    const bool go = !stop;
    hyk_SpinlockUnlock(lock);
    return go;
  }
};

void BM_world_handoff(benchmark::State &state) {
  Handoff h;
  hyk_LockProps props{"handoff", 1, 0, HYK_LOCK_DOMAIN_INVALID, HYK_LOCK_RANK_UNRANKED};
  hyk_SpinlockCreate(&props, &h.lock);
  hyk_WorldProps world{"partner", 1, 0,
                       [](void *data) -> HYK_ReturnStatus {
                         auto *handoff = static_cast<Handoff *>(data);
                         while (handoff->await(1)) handoff->pass_to(0);
                         return HYK_OK;
                       },
                       &h};
  hyk_WorldID partner = HYK_INVALID_WORLD_ID;
  if (hyk_WorldCreate(&world, &partner) != HYK_OK) {
    state.SkipWithError("no partner world");
    return;
  }
  for (auto _ : state) {
    h.pass_to(1);
    h.await(0);
  }
  // The last await(0) left turn at 0, so the partner is waiting for turn 1 or about to. Setting
  // stop under the lock and then waking event 1 ends its loop in either case.
  hyk_SpinlockLock(h.lock);
  h.stop = true;
  hyk_SpinlockUnlock(h.lock);
  hyk_WorldWakeup(reinterpret_cast<hyk_WorldEventID>(&h.turn) + 1);
  // The partner uses h and its lock, both of which end with this function, so its death must come
  // before the lock is destroyed.
  hyk_WorldWaitForDeath(partner);
  hyk_SpinlockDestroy(h.lock);
}

void BM_condvar_pingpong(benchmark::State &state) {
  std::mutex m;
  std::condition_variable cv[2];
  int turn = 0;
  bool stop = false;
  std::thread partner([&] {
    std::unique_lock lk(m);
    for (;;) {
      // The predicate covers a notify sent before this thread began to wait, as well as spurious
      // wakeups.
      cv[1].wait(lk, [&] { return turn == 1 || stop; });
      if (stop) return;
      turn = 0;
      cv[0].notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock lk(m);
    turn = 1;
    cv[1].notify_one();
    // Waiting releases m, which is what lets the partner take its turn; the lock is held again on
    // return and dropped at the end of the iteration.
    cv[0].wait(lk, [&] { return turn == 0; });
  }
  {
    std::lock_guard lk(m);
    stop = true;
  }
  cv[1].notify_one();
  partner.join();
}

void BM_bufring(benchmark::State &state) {
  hyk_Bufring ring = nullptr;
  hyk_BufringCreate(0, 1024, &ring);
  int item = 0;
  void *out = nullptr;
  for (auto _ : state) {
    // Each item is taken out before the next goes in, so the ring holds one at most and its 1024
    // places never fill.
    hyk_BufringEnqueueOne(ring, &item);
    hyk_BufringDequeueOne(ring, &out);
    benchmark::DoNotOptimize(out);
  }
  hyk_BufringDestroy(ring);
}

void BM_boost_lockfree_queue(benchmark::State &state) {
  boost::lockfree::queue<void *, boost::lockfree::capacity<1024>> queue;
  int item = 0;
  void *out = nullptr;
  for (auto _ : state) {
    queue.push(&item);
    queue.pop(out);
    benchmark::DoNotOptimize(out);
  }
}

void count(void *data) { ++*static_cast<std::atomic<int> *>(data); }

// A 30 s wait, a 600 s one-shot and a 10 s periodic timer over 95 s of
// virtual time: the goal is under 50 ms of wall time per iteration.
void BM_virtual_clock_95s(benchmark::State &state) {
  hyksim::clock_use_virtual();
  hyk_TimerQueue queue = nullptr;
  hyk_TimerQueueCreate("bench", 1, 0, 1, &queue);
  std::atomic<int> fired{0};
  for (auto _ : state) {
    hyk_Timer once = HYK_TIMER_INVALID, tick = HYK_TIMER_INVALID;
    // Timer delays are in microseconds but the wait's timeout is in milliseconds: 10000000 is 10 s
    // here, and 30000 below is 30 s.
    hyk_TimerSchedule(queue, count, &fired, 600000000, 0, &once);
    hyk_TimerSchedule(queue, count, &fired, 10000000, 10000000, &tick);
    hyk_WorldProps props{"waiter", 1, 0,
                         [](void *) -> HYK_ReturnStatus {
                           return hyk_WorldWait(1, HYK_LOCK_INVALID, 30000, "30 s");
                         },
                         nullptr};
    hyk_WorldID waiter = HYK_INVALID_WORLD_ID;
    hyk_WorldCreate(&props, &waiter);
    while (hyksim::waiters_on(1) == 0) std::this_thread::yield();
    // The clock may jump only once the waiter is counted on event 1. If it began its 30 s wait
    // after the jump, nothing would move virtual time on and the wait for its death would hang.
    hyksim::clock_advance(std::chrono::seconds(95));
    hyk_WorldWaitForDeath(waiter);
    // The queue outlives the iteration. After 95 s the one-shot still has 505 s to run and the
    // periodic timer is still armed, so both are removed before the next pair is scheduled.
    hyk_TimerRemove(once);
    hyk_TimerRemove(tick);
  }
  hyk_TimerQueueDestroy(queue);
  // The 100 ms sleep registered after this benchmark must run on real time.
  hyksim::clock_use_real();
  // A total over the iterations, not a mean: the periodic timer falls due at 10, 20, up to 90 s,
  // nine times in each.
  state.counters["fired"] = fired.load();
}

// The goal: 100 to 110 ms.
void BM_real_sleep_100ms(benchmark::State &state) {
  for (auto _ : state) hyk_WorldSleep(100000);
}

}  // namespace

BENCHMARK(BM_spinlock_pair)->Arg(1)->Arg(0)->UseRealTime();
BENCHMARK(BM_std_mutex_pair)->UseRealTime();
BENCHMARK(BM_world_handoff)->UseRealTime();
BENCHMARK(BM_condvar_pingpong)->UseRealTime();
BENCHMARK(BM_bufring)->UseRealTime();
BENCHMARK(BM_boost_lockfree_queue)->UseRealTime();
BENCHMARK(BM_virtual_clock_95s)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_real_sleep_100ms)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  // The paired benchmarks set no unit of their own, so their adjusted times come in the default
  // nanoseconds, matching the label.
  peer_ratio_reporter reporter(
      {{"BM_spinlock_pair/1", "BM_std_mutex_pair"},
       {"BM_spinlock_pair/0", "BM_std_mutex_pair"},
       {"BM_world_handoff", "BM_condvar_pingpong"},
       {"BM_bufring", "BM_boost_lockfree_queue"}},
      [](const benchmark::BenchmarkReporter::Run &r) { return r.GetAdjustedRealTime(); }, "ns");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
