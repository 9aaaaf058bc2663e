// Helper queues: requests, optionally delayed, run by between the fewest and
// the most worker threads; pending requests cancel by tag.
#include <algorithm>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fallible.hpp"
#include "hyk/helper.h"
#include "hyk/module.h"
#include "hyksim/sched.hpp"
#include "kernel_state.hpp"
#include "sched_core.hpp"
#include "sched_leaks.hpp"
#include "world_record.hpp"

namespace {

// Copied by value between the queues and the worker, so the queue never owns arg or tag; they must
// stay valid until the request has run or been cancelled.
struct Request {
  hyk_HelperRequestFunc func;
  void *arg;
  void *tag;
  hyk_HelperRequestFunc cancel;
  hyk_ModuleID submitter;  // what the request allocates or logs is charged to it
};

struct Worker {
  std::thread thread;
  std::unique_ptr<hyksim::sched::World> world;
  // While idle: when it retires, if the queue has more than its fewest.
  uint64_t retire_at = hyksim::sched::kNoDeadline;
  bool retired = false;
};

}  // namespace

// The scheduler mutex guards the queues, counts and worker states. A request sits in delayed,
// moves to ready when due, and counts in running while a worker executes it. Workers live in a
// list because each thread keeps a pointer to its own entry, which must not move.
struct hyk_HelperQueueRec {
  std::string name;
  hyk_HelperQueueProps props{};
  std::deque<Request> ready;
  std::multimap<uint64_t, Request> delayed;  // by due time
  uint32_t running = 0;
  uint32_t idle = 0;
  uint64_t generation = 0;  // bumped when a delayed request is added
  bool stop = false;
  std::list<Worker> workers;  // retired ones until joined
  uint32_t live = 0;          // workers not retired
  int due_source = -1;

  // Running requests still take up room: with maxRequests 4, one running, two ready and one
  // delayed fill the queue.
  size_t held() const { return ready.size() + delayed.size() + running; }
  bool same_tag(void *a, void *b) const { return props.tagCompare ? props.tagCompare(a, b) : a == b; }
};

namespace {

using namespace hyksim::sched;

// Allocated once and never destroyed, so it stays usable during static destruction.
std::set<hyk_HelperQueueRec *> &queues() {
  static auto *all = new std::set<hyk_HelperQueueRec *>;
  return *all;
}

// The map is ordered by due time, so the loop stops at the first request not yet due. With due
// times 100, 200 and 300 and now at 200, the first two move, in that order.
void promote_due(hyk_HelperQueueRec *q, uint64_t now) {
  while (!q->delayed.empty() && q->delayed.begin()->first <= now) {
    q->ready.push_back(q->delayed.begin()->second);
    q->delayed.erase(q->delayed.begin());
  }
}

// An idle time of 0 keeps every worker.
uint64_t retire_deadline(const hyk_HelperQueueRec *q) {
  const uint32_t ms = q->props.maxIdleTimeMs;
  // Widened before multiplying, since 5,000,000 ms in microseconds no longer fits 32 bits.
  return ms == 0 ? kNoDeadline : deadline_after_us(uint64_t{ms} * 1000);
}

void run(const Request &request) {
  hyk_ModulePushId(request.submitter);
  request.func(request.arg);
  hyk_ModulePopId();
}

// A worker's whole life: take a ready request, run it without the mutex, and otherwise sleep until
// something changes. Ready work comes before the stop and retirement checks, so a worker does not
// leave while a request waits for it.
void work(hyk_HelperQueueRec *q, Worker *me) {
  enter_as_participant();
  std::unique_lock lk(mutex());
  hyksim::sched::run_as_helper_world(me->world.get());
  me->retire_at = retire_deadline(q);
  for (;;) {
    promote_due(q, now_ns());
    if (!q->ready.empty()) {
      const Request request = q->ready.front();
      q->ready.pop_front();
      ++q->running;
      // A busy worker has no retirement time, so has_due does not take it for one about to leave;
      // the idle period starts afresh after the request.
      me->retire_at = kNoDeadline;
      lk.unlock();
      run(request);
      lk.lock();
      --q->running;
      me->retire_at = retire_deadline(q);
      // Finishing a request lowers held(), which may let a blocked submitter in.
      changed().notify_all();
      continue;
    }
    if (q->stop) break;
    if (now_ns() >= me->retire_at) {
      // The mutex stays held from this test until live is lowered below, so two workers cannot
      // both retire on the same count. With a minimum of 1 and two live, the first to expire
      // leaves and the other starts a new idle period.
      if (q->live > q->props.minWorlds) break;
      me->retire_at = retire_deadline(q);
    }
    const uint64_t due = q->delayed.empty() ? kNoDeadline : q->delayed.begin()->first;
    // Remembered so that a delayed request added during the wait wakes the worker to work out its
    // deadline again, as the new one may be due sooner.
    const uint64_t generation = q->generation;
    ++q->idle;
    wait_until(lk, std::min(due, me->retire_at),
               [&] { return q->stop || !q->ready.empty() || q->generation != generation; });
    --q->idle;
  }
  me->retired = true;
  --q->live;
  remove_participant();
  changed().notify_all();
}

// Under the scheduler mutex: joins the workers that retired. A retired
// worker only leaves its thread once it lets the mutex go, so the join
// holds the mutex and waits for nothing else.
void join_retired(hyk_HelperQueueRec *q) {
  for (auto it = q->workers.begin(); it != q->workers.end();) {
    if (!it->retired) {
      ++it;
      continue;
    }
    it->thread.join();
    it = q->workers.erase(it);
  }
}

// Under the scheduler mutex.
void start_worker(hyk_HelperQueueRec *q) {
  add_participant();
  Worker &worker = q->workers.emplace_back();
  worker.world = hyksim::sched::make_helper_world(q->name, q->props.moduleID);
  ++q->live;
  worker.thread = std::thread(work, q, &worker);
}

// Something due that an idle worker is about to take, or a worker due to retire.
bool has_due(const hyk_HelperQueueRec *q, uint64_t now) {
  const bool delayed_due = !q->delayed.empty() && q->delayed.begin()->first <= now;
  if (delayed_due || (!q->ready.empty() && q->idle > 0)) return true;
  if (q->live <= q->props.minWorlds) return false;
  for (const Worker &worker : q->workers)
    if (!worker.retired && worker.retire_at <= now) return true;
  return false;
}

// Called without the scheduler mutex, so that a cancel function may itself submit or cancel
// requests.
void run_cancels(const std::vector<Request> &cancelled) {
  for (const Request &r : cancelled)
    if (r.cancel) r.cancel(r.arg);
}

HYK_ReturnStatus create_queue(const hyk_HelperQueueProps *props, hyk_HelperQueue *queue) {
  if (!props || !props->name || !queue || props->maxWorlds == 0 ||
      props->minWorlds > props->maxWorlds)
    return HYK_BAD_PARAM;
  auto *q = new hyk_HelperQueueRec;
  q->name = props->name;
  q->props = *props;
  // The copied properties would otherwise keep pointing at the caller's string.
  q->props.name = q->name.c_str();
  q->due_source = add_due_source([q](uint64_t now) { return has_due(q, now); });
  std::lock_guard lk(mutex());
  queues().insert(q);
  for (uint32_t i = 0; i < props->minWorlds; ++i) start_worker(q);
  *queue = q;
  return HYK_OK;
}

HYK_ReturnStatus submit(hyk_HelperQueue q, hyk_HelperRequestFunc func, void *arg,
                             const hyk_HelperRequestProps *props) {
  if (!q || !func) return HYK_BAD_PARAM;
  const hyk_HelperRequestProps none{};
  if (!props) props = &none;
  if (q->props.blockingSubmit) check_may_sleep("hyk_HelperSubmitRequest");
  std::unique_lock lk(mutex());
  if (!queues().count(q) || q->stop) return HYK_INVALID_HANDLE;
  const auto has_room = [q] { return q->props.maxRequests == 0 || q->held() < q->props.maxRequests; };
  if (!has_room()) {
    const uint64_t deadline = deadline_after_us(uint64_t{q->props.maxRequestBlockTimeMs} * 1000);
    // A full queue refuses at once unless blockingSubmit is set; then the submitter waits until
    // there is room or the deadline passes.
    if (!q->props.blockingSubmit || !wait_until(lk, deadline, has_room)) return HYK_LIMIT_EXCEEDED;
  }
  const Request request{func, arg, props->tag, props->cancelFunc, hyksim::current_module()};
  if (props->delayMs) {
    q->delayed.emplace(deadline_after_us(uint64_t{props->delayMs} * 1000), request);
    ++q->generation;
  } else {
    q->ready.push_back(request);
  }
  // Idle workers that have not woken yet take one ready request each.
  const bool short_of_workers = q->idle == 0 || q->ready.size() > q->idle;
  if (short_of_workers && q->live < q->props.maxWorlds) {
    // Workers that retired are cleared out before another is added, so their entries do not pile
    // up.
    join_retired(q);
    start_worker(q);
  }
  changed().notify_all();
  return HYK_OK;
}

}  // namespace

void hyksim_helpers_leaks(hyksim::LeakLines *report) {
  std::lock_guard lk(mutex());
  for (const hyk_HelperQueueRec *q : queues())
    report->push_back("helper queue \"" + q->name + "\" not destroyed (" +
                      std::to_string(q->held()) + " requests)");
}

void hyksim_helpers_reclaim() {
  // Copied first, because hyk_HelperQueueDestroy takes the mutex and erases from the set.
  std::vector<hyk_HelperQueueRec *> all;
  {
    std::lock_guard lk(mutex());
    all.assign(queues().begin(), queues().end());
  }
  for (hyk_HelperQueueRec *q : all) hyk_HelperQueueDestroy(q);
}

extern "C" {

HYK_ReturnStatus hyk_HelperQueueCreate(const hyk_HelperQueueProps *props, hyk_HelperQueue *queue) {
  return hyksim::fallible("hyk_HelperQueueCreate", [&] { return create_queue(props, queue); });
}

// Drops the queue from the set first, so later submissions get HYK_INVALID_HANDLE, then cancels
// what has not started. Requests already running are left to finish.
HYK_ReturnStatus hyk_HelperQueueDestroy(hyk_HelperQueue q) {
  std::vector<Request> cancelled;
  {
    std::lock_guard lk(mutex());
    if (!queues().erase(q)) return HYK_INVALID_HANDLE;
    cancelled.assign(q->ready.begin(), q->ready.end());
    for (const auto &[due, request] : q->delayed) cancelled.push_back(request);
    q->ready.clear();
    q->delayed.clear();
    q->stop = true;
    changed().notify_all();
  }
  run_cancels(cancelled);
  // Joined without the mutex, which the workers need in order to leave. The due source goes next,
  // and the queue last, because both the workers and the source's callback use it.
  for (Worker &worker : q->workers) worker.thread.join();
  remove_due_source(q->due_source);
  delete q;
  return HYK_OK;
}

HYK_ReturnStatus hyk_HelperSubmitRequest(hyk_HelperQueue q, hyk_HelperRequestFunc func, void *arg,
                                         const hyk_HelperRequestProps *props) {
  return hyksim::fallible("hyk_HelperSubmitRequest", [&] { return submit(q, func, arg, props); });
}

// Only requests that have not started are cancelled. The count includes those without a cancel
// function.
HYK_ReturnStatus hyk_HelperCancelRequest(hyk_HelperQueue q, void *tag, uint32_t *count) {
  std::vector<Request> cancelled;
  {
    std::lock_guard lk(mutex());
    if (!queues().count(q)) return HYK_INVALID_HANDLE;
    for (auto it = q->ready.begin(); it != q->ready.end();) {
      if (q->same_tag(it->tag, tag)) {
        cancelled.push_back(*it);
        it = q->ready.erase(it);
      } else {
        ++it;
      }
    }
    for (auto it = q->delayed.begin(); it != q->delayed.end();) {
      if (q->same_tag(it->second.tag, tag)) {
        cancelled.push_back(it->second);
        it = q->delayed.erase(it);
      } else {
        ++it;
      }
    }
    // The removed requests made room, so blocked submitters must look again.
    changed().notify_all();
  }
  run_cancels(cancelled);
  if (count) *count = static_cast<uint32_t>(cancelled.size());
  return HYK_OK;
}
}

uint32_t hyksim::helper_workers(hyk_HelperQueue q) {
  std::lock_guard lk(hyksim::sched::mutex());
  return q->live;
}
