// Timer queues: one runner thread each fires its queue's timers in deadline
// order at the kernel clock. Periodic timers keep their phase.
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fallible.hpp"
#include "held_locks.hpp"
#include "hyk/lock.h"
#include "hyk/timer.h"
#include "sched_core.hpp"
#include "sched_leaks.hpp"

// One queue and its runner thread. A scheduled handle is either in pending or, while its callback
// runs, in running, but not in both.
struct hyk_TimerQueueRec {
  std::string name;
  std::multimap<uint64_t, hyk_Timer> pending;  // by deadline
  hyk_Timer running = HYK_TIMER_INVALID;
  uint64_t generation = 0;  // bumped when the earliest deadline may have changed
  bool stop = false;
  std::thread runner;
  int due_source = -1;
};

namespace {

using namespace hyksim::sched;

// deadline is also the key under which pending holds the handle. It may change only while the
// handle is out of pending, or unpend would search under the wrong key.
struct Timer {
  hyk_TimerQueueRec *queue;
  hyk_TimerCallback callback;
  void *data;
  uint64_t deadline;
  uint64_t period_ns;
  // The callback runs as if it held a lock of this rank in this domain.
  uint32_t lock_domain;
  uint32_t lock_rank;
  bool removed = false;  // while running: do not fire again
};

// All guarded by the scheduler mutex.
struct Timers {
  // Handles only count up, so a finished timer's handle is not passed on to the next one.
  hyk_Timer next_handle = 1;
  std::map<hyk_Timer, Timer> by_handle;
  std::set<hyk_TimerQueueRec *> queues;
};
Timers &timers() {
  // Allocated once and not destroyed, so a runner thread still alive at exit can go on using it.
  static auto *all = new Timers;
  return *all;
}

// Timers may share a deadline, so the handle is searched among the equal keys; erasing by key
// would drop the others as well.
void unpend(const Timer &timer, hyk_Timer handle) {
  auto [first, last] = timer.queue->pending.equal_range(timer.deadline);
  for (auto it = first; it != last; ++it) {
    if (it->second == handle) {
      timer.queue->pending.erase(it);
      return;
    }
  }
}

// A running callback is due unless it waits (say on the clock itself): an
// advance then runs up to that wait instead of waiting for the callback.
bool has_due(const hyk_TimerQueueRec *q, uint64_t now) {
  if (q->running != HYK_TIMER_INVALID) return !is_waiting(q->runner.get_id());
  return !q->pending.empty() && q->pending.begin()->first <= now;
}

// Body of the runner thread. It fires due timers one at a time, without the mutex during the
// callback, and otherwise waits for the earliest deadline or a change to the queue.
void run_queue(hyk_TimerQueueRec *q) {
  enter_as_participant();
  std::unique_lock lk(mutex());
  while (!q->stop) {
    auto next = q->pending.begin();
    if (next != q->pending.end() && next->first <= now_ns()) {
      const hyk_Timer handle = next->second;
      q->pending.erase(next);
      Timer &timer = timers().by_handle.at(handle);
      // From here removal and destruction see the timer as running and only mark it, so the
      // reference into by_handle stays valid while the mutex is released.
      q->running = handle;
      const hyk_TimerCallback callback = timer.callback;
      void *data = timer.data;
      const HeldLock as_held{&timer, q->name.c_str(), timer.lock_domain, timer.lock_rank, false};
      lk.unlock();
      push_held(as_held);
      callback(data);
      pop_held(&timer, "timer callback");
      lk.lock();
      q->running = HYK_TIMER_INVALID;
      // removed may have been set during the callback; the entry is then dropped here instead of
      // being filed again.
      if (timer.period_ns && !timer.removed) {
        // Counts from the planned deadline, not from now, so delays do not add up: due at 10 ms
        // with a 10 ms period and finished at 13 ms, it is next due at 20 ms. Periods missed
        // meanwhile fire one after another.
        timer.deadline += timer.period_ns;
        q->pending.emplace(timer.deadline, handle);
      } else {
        timers().by_handle.erase(handle);
      }
      // Wakes a hyk_TimerRemoveSync that waits for running to change.
      changed().notify_all();
      continue;
    }
    const uint64_t deadline = next == q->pending.end() ? kNoDeadline : next->first;
    // Remembered under the mutex. If the runner waits for 50 ms and a timer for 10 ms is added,
    // the changed generation ends the wait and the loop picks the earlier one.
    const uint64_t generation = q->generation;
    wait_until(lk, deadline, [&] { return q->stop || q->generation != generation; });
  }
  remove_participant();
}

struct LockRole {
  uint32_t domain = HYK_LOCK_DOMAIN_INVALID;
  uint32_t rank = HYK_LOCK_RANK_UNRANKED;
};

HYK_ReturnStatus schedule(hyk_TimerQueue q, hyk_TimerCallback callback, void *data,
                          uint64_t delay_us, uint64_t period_us, LockRole role, hyk_Timer *out) {
  if (!q || !callback) return HYK_BAD_PARAM;
  std::lock_guard lk(mutex());
  // The set is asked before q is read, because the pointer of a destroyed queue must not be
  // followed.
  if (!timers().queues.count(q) || q->stop) return HYK_INVALID_HANDLE;
  const hyk_Timer handle = timers().next_handle++;
  const uint64_t deadline = deadline_after_us(delay_us);
  // The period is kept in nanoseconds, so 250 us becomes 250000; a period of 0 makes the timer
  // fire once.
  timers().by_handle.emplace(handle, Timer{q, callback, data, deadline, period_us * 1000, role.domain, role.rank});
  q->pending.emplace(deadline, handle);
  ++q->generation;
  changed().notify_all();
  // Written while the mutex is held: the runner cannot fire the timer before the caller has its
  // handle.
  if (out) *out = handle;
  return HYK_OK;
}

// Under the scheduler mutex: stops the timer firing again; HYK_NOT_FOUND
// when it has fired for the last time or never existed.
HYK_ReturnStatus remove_locked(hyk_Timer handle, hyk_TimerQueueRec **queue) {
  auto it = timers().by_handle.find(handle);
  // An entry already marked is still in the map until its callback returns, but counts as gone.
  if (it == timers().by_handle.end() || it->second.removed) return HYK_NOT_FOUND;
  Timer &timer = it->second;
  *queue = timer.queue;
  if (timer.queue->running == handle) {
    // The runner still uses the entry and erases it after the callback.
    timer.removed = true;
  } else {
    unpend(timer, handle);
    timers().by_handle.erase(it);
  }
  return HYK_OK;
}

}  // namespace

void hyksim_timers_leaks(hyksim::LeakLines *report) {
  std::lock_guard lk(mutex());
  for (const hyk_TimerQueueRec *q : timers().queues)
    report->push_back("timer queue \"" + q->name + "\" not destroyed");
  for (const auto &[handle, timer] : timers().by_handle)
    report->push_back("timer " + std::to_string(handle) + " on \"" + timer.queue->name +
                      "\" still scheduled");
}

void hyksim_timers_reclaim() {
  std::vector<hyk_TimerQueueRec *> queues;
  {
    std::lock_guard lk(mutex());
    // Copied because hyk_TimerQueueDestroy takes the mutex itself and erases from the set.
    queues.assign(timers().queues.begin(), timers().queues.end());
  }
  for (hyk_TimerQueueRec *q : queues) hyk_TimerQueueDestroy(q);
}

extern "C" {

HYK_ReturnStatus hyk_TimerQueueCreate(const char *name, hyk_ModuleID, hyk_HeapID, uint32_t,
                                      hyk_TimerQueue *queue) {
  return hyksim::fallible("hyk_TimerQueueCreate", [&] {
    if (!name || !queue) return HYK_BAD_PARAM;
    auto *q = new hyk_TimerQueueRec;
    q->name = name;
    q->due_source = add_due_source([q](uint64_t now) { return has_due(q, now); });
    std::lock_guard lk(mutex());
    timers().queues.insert(q);
    add_participant();
    // The new thread cannot get past its lock of the mutex before this scope ends, so runner and
    // *queue are set before it looks at the queue.
    q->runner = std::thread(run_queue, q);
    *queue = q;
    return HYK_OK;
  });
}

HYK_ReturnStatus hyk_TimerQueueDestroy(hyk_TimerQueue q) {
  {
    std::lock_guard lk(mutex());
    // Once out of the set, the queue is refused by schedule and by a second destroy.
    if (!timers().queues.erase(q)) return HYK_INVALID_HANDLE;
    // The join below would make the thread wait for itself.
    if (q->runner.get_id() == std::this_thread::get_id())
      fatal("hyk_TimerQueueDestroy: \"%s\" destroyed from its own callback", q->name.c_str());
    for (auto it = timers().by_handle.begin(); it != timers().by_handle.end();)
      it = it->second.queue == q && it->first != q->running ? timers().by_handle.erase(it)
                                                              : std::next(it);
    // The loop above spares the running timer because run_queue holds a reference to it; marked
    // like this, it is erased there and not fired again.
    if (q->running != HYK_TIMER_INVALID) timers().by_handle.at(q->running).removed = true;
    q->pending.clear();
    q->stop = true;
    changed().notify_all();
  }
  // Joined without the mutex, which the runner needs to finish its callback and leave its loop.
  q->runner.join();
  // The source captured q, so it has to go before q is deleted.
  remove_due_source(q->due_source);
  delete q;
  return HYK_OK;
}

HYK_ReturnStatus hyk_TimerSchedule(hyk_TimerQueue queue, hyk_TimerCallback callback, void *data,
                                   uint64_t delayUs, uint64_t periodUs, hyk_Timer *timer) {
  return hyksim::fallible("hyk_TimerSchedule",
                          [&] { return schedule(queue, callback, data, delayUs, periodUs, {}, timer); });
}

HYK_ReturnStatus hyk_TimerAdd(hyk_TimerQueue queue, hyk_TimerCallback callback, void *data,
                              uint64_t delayUs, uint32_t attributes, hyk_LockDomainID domain,
                              hyk_LockRank rank, hyk_Timer *timer) {
  return hyksim::fallible("hyk_TimerAdd", [&] {
    if (attributes != HYK_TIMER_ONE_SHOT && attributes != HYK_TIMER_PERIODIC) return HYK_BAD_PARAM;
    // For a periodic timer the delay is also the period: 500 fires 500, 1000 and 1500 us after the
    // call.
    return schedule(queue, callback, data, delayUs,
                    attributes == HYK_TIMER_PERIODIC ? delayUs : 0, {domain, rank}, timer);
  });
}

// Does not wait: after HYK_OK a callback already under way may still be using its data.
HYK_ReturnStatus hyk_TimerRemove(hyk_Timer timer) {
  std::lock_guard lk(mutex());
  hyk_TimerQueueRec *queue = nullptr;
  return remove_locked(timer, &queue);
}

// After HYK_OK on a thread other than the runner, the callback has returned and will not run
// again, so its data may be released.
HYK_ReturnStatus hyk_TimerRemoveSync(hyk_Timer timer) {
  check_may_sleep("hyk_TimerRemoveSync");
  std::unique_lock lk(mutex());
  hyk_TimerQueueRec *q = nullptr;
  const HYK_ReturnStatus status = remove_locked(timer, &q);
  // From its own callback the timer cannot wait for itself.
  if (status == HYK_OK && q->runner.get_id() != std::this_thread::get_id())
    wait_until(lk, kNoDeadline, [&] { return q->running != timer; });
  return status;
}

HYK_ReturnStatus hyk_TimerCancel(hyk_Timer timer, bool wait) {
  return wait ? hyk_TimerRemoveSync(timer) : hyk_TimerRemove(timer);
}
}
