// Helper queues: requests, optionally delayed, run by between the fewest and
// the most worker threads; pending requests cancel by tag.
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fallible.hpp"
#include "hyk/helper.h"
#include "sched_core.hpp"
#include "sched_leaks.hpp"

namespace {

struct Request {
  hyk_HelperRequestFunc func;
  void *arg;
  void *tag;
  hyk_HelperRequestFunc cancel;
};

}  // namespace

struct hyk_HelperQueueRec {
  std::string name;
  hyk_HelperQueueProps props{};
  std::deque<Request> ready;
  std::multimap<uint64_t, Request> delayed;  // by due time
  uint32_t running = 0;
  uint32_t idle = 0;
  uint64_t generation = 0;  // bumped when a delayed request is added
  bool stop = false;
  std::vector<std::thread> workers;
  int due_source = -1;

  size_t held() const { return ready.size() + delayed.size() + running; }
  bool same_tag(void *a, void *b) const { return props.tagCompare ? props.tagCompare(a, b) : a == b; }
};

namespace {

using namespace hyksim::sched;

std::set<hyk_HelperQueueRec *> &queues() {
  static auto *all = new std::set<hyk_HelperQueueRec *>;
  return *all;
}

void promote_due(hyk_HelperQueueRec *q, uint64_t now) {
  while (!q->delayed.empty() && q->delayed.begin()->first <= now) {
    q->ready.push_back(q->delayed.begin()->second);
    q->delayed.erase(q->delayed.begin());
  }
}

void work(hyk_HelperQueueRec *q) {
  enter_as_participant();
  std::unique_lock lk(mutex());
  for (;;) {
    promote_due(q, now_ns());
    if (!q->ready.empty()) {
      const Request request = q->ready.front();
      q->ready.pop_front();
      ++q->running;
      lk.unlock();
      request.func(request.arg);
      lk.lock();
      --q->running;
      changed().notify_all();
      continue;
    }
    if (q->stop) {
      remove_participant();
      return;
    }
    const uint64_t due = q->delayed.empty() ? kNoDeadline : q->delayed.begin()->first;
    const uint64_t generation = q->generation;
    ++q->idle;
    wait_until(lk, due,
               [&] { return q->stop || !q->ready.empty() || q->generation != generation; });
    --q->idle;
  }
}

// Under the scheduler mutex.
void start_worker(hyk_HelperQueueRec *q) {
  add_participant();
  q->workers.emplace_back(work, q);
}

// Something due that an idle worker is about to take.
bool has_due(const hyk_HelperQueueRec *q, uint64_t now) {
  const bool delayed_due = !q->delayed.empty() && q->delayed.begin()->first <= now;
  return delayed_due || (!q->ready.empty() && q->idle > 0);
}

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
    if (!q->props.blockingSubmit || !wait_until(lk, deadline, has_room)) return HYK_LIMIT_EXCEEDED;
  }
  const Request request{func, arg, props->tag, props->cancelFunc};
  if (props->delayMs) {
    q->delayed.emplace(deadline_after_us(uint64_t{props->delayMs} * 1000), request);
    ++q->generation;
  } else {
    q->ready.push_back(request);
  }
  if (q->idle == 0 && q->workers.size() < q->props.maxWorlds) start_worker(q);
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
  for (std::thread &worker : q->workers) worker.join();
  remove_due_source(q->due_source);
  delete q;
  return HYK_OK;
}

HYK_ReturnStatus hyk_HelperSubmitRequest(hyk_HelperQueue q, hyk_HelperRequestFunc func, void *arg,
                                         const hyk_HelperRequestProps *props) {
  return hyksim::fallible("hyk_HelperSubmitRequest", [&] { return submit(q, func, arg, props); });
}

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
    changed().notify_all();
  }
  run_cancels(cancelled);
  if (count) *count = static_cast<uint32_t>(cancelled.size());
  return HYK_OK;
}
}
