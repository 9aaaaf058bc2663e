// Bottom halves: one runner thread takes the pending (bottom half,
// processor) pairs in order and runs each as if on that processor.
#include <deque>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fallible.hpp"
#include "hyk/world.h"
#include "sched_core.hpp"
#include "sched_leaks.hpp"
#include "world_record.hpp"

namespace {

using namespace hyksim::sched;

struct BottomHalf {
  hyk_BHFunc func;
  void *data;
  std::string name;
};

// Guarded by the scheduler mutex; never destroyed, like the runner.
struct BottomHalves {
  // Starts at 1, since 0 in running means that nothing runs.
  hyk_BHID next_id = 1;
  std::map<hyk_BHID, BottomHalf> by_id;
  std::deque<std::pair<hyk_BHID, uint32_t>> pending;  // (bottom half, processor)
  hyk_BHID running = 0;
  bool runner_started = false;
};
BottomHalves &halves() {
  static auto *all = new BottomHalves;
  return *all;
}

// Lets hyk_BHUnregister() recognise a call made from inside a bottom half.
thread_local bool on_runner = false;

void run_pending() {
  enter_as_participant();
  on_runner = true;
  World &me = current_world();
  BottomHalves &b = halves();
  std::unique_lock lk(mutex());
  for (;;) {
    wait_until(lk, kNoDeadline, [&] { return !b.pending.empty(); });
    const auto [id, cpu] = b.pending.front();
    b.pending.pop_front();
    auto it = b.by_id.find(id);
    if (it == b.by_id.end()) continue;
    // A copy, because the entry may be unregistered, even by its own function, while the mutex is
    // released.
    const BottomHalf half = it->second;
    b.running = id;
    me.cpu = cpu;
    lk.unlock();
    half.func(half.data);
    lk.lock();
    b.running = 0;
    // Wakes a hyk_BHUnregister() that waits for this call to end.
    changed().notify_all();
  }
}

// The caller holds the scheduler mutex.
bool is_pending(hyk_BHID id, uint32_t cpu) {
  for (const auto &entry : halves().pending)
    if (entry.first == id && entry.second == cpu) return true;
  return false;
}

}  // namespace

void hyksim::bottom_half_leaks(LeakLines *report) {
  std::lock_guard lk(mutex());
  for (const auto &[id, half] : halves().by_id)
    report->push_back("bottom half \"" + half.name + "\" still registered");
}

// Collects the ids first, because hyk_BHUnregister() takes the mutex itself and erases from the
// map walked here.
void hyksim::bottom_half_reclaim() {
  std::vector<hyk_BHID> ids;
  {
    std::lock_guard lk(mutex());
    for (const auto &[id, half] : halves().by_id) ids.push_back(id);
  }
  for (hyk_BHID id : ids) hyk_BHUnregister(id);
}

extern "C" {

HYK_ReturnStatus hyk_BHRegister(hyk_BHFunc func, void *data, const char *name, hyk_BHID *bh) {
  return hyksim::fallible("hyk_BHRegister", [&] {
    if (!func || !name || !bh) return HYK_BAD_PARAM;
    std::lock_guard lk(mutex());
    BottomHalves &b = halves();
    if (!b.runner_started) {
      // Counted before the thread exists, so the automatic clock cannot jump until the runner has
      // reached its first wait.
      add_participant();
      std::thread(run_pending).detach();
      b.runner_started = true;
    }
    *bh = b.next_id++;
    b.by_id.emplace(*bh, BottomHalf{func, data, name});
    return HYK_OK;
  });
}

HYK_ReturnStatus hyk_BHSchedule(hyk_BHID bh) {
  const uint32_t cpu = hyk_PCPUMyCPU();
  std::lock_guard lk(mutex());
  BottomHalves &b = halves();
  if (!b.by_id.count(bh)) return HYK_NOT_FOUND;
  // A pair still waiting is not queued twice, while the same bottom half on another processor is a
  // separate entry. A pair leaves the queue before it runs, so scheduling it from its own function
  // runs it again.
  if (!is_pending(bh, cpu)) b.pending.emplace_back(bh, cpu);
  changed().notify_all();
  return HYK_OK;
}

// Off the runner, this returns only once the function is not running and cannot start again under
// this id. The caller must not hold a lock that the function needs, or the wait never ends.
HYK_ReturnStatus hyk_BHUnregister(hyk_BHID bh) {
  std::unique_lock lk(mutex());
  BottomHalves &b = halves();
  if (!b.by_id.erase(bh)) return HYK_NOT_FOUND;
  std::erase_if(b.pending, [bh](const auto &entry) { return entry.first == bh; });
  // From its own call the bottom half cannot wait for itself.
  if (!on_runner) wait_until(lk, kNoDeadline, [&] { return b.running != bh; });
  return HYK_OK;
}
}
