// Worlds: a POSIX thread each, their death, waits on event ids and sleeps.
// A wakeup reaches only the worlds that wait when it is sent.
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "fallible.hpp"
#include "hyk/world.h"
#include "hyksim/sched.hpp"
#include "kernel_state.hpp"
#include "sched_core.hpp"
#include "sched_leaks.hpp"
#include "world_record.hpp"

namespace hyksim::sched {
namespace {

// Never destroyed: a world still running at exit must not take the process down.
struct Worlds {
  hyk_WorldID next_id = 1;
  std::map<hyk_WorldID, std::unique_ptr<World>> by_id;
  // Filled and emptied by wait_as. It can also hold records of threads that are not in by_id.
  std::set<World *> waiting;
};
Worlds &worlds() {
  static auto *all = new Worlds;
  return *all;
}

// Null until the thread starts as a world or first asks for current_world.
thread_local World *self = nullptr;

// Call with mutex() held. The pointer is good only until the world is reaped.
World *find(hyk_WorldID id) {
  auto it = worlds().by_id.find(id);
  return it == worlds().by_id.end() ? nullptr : it->second.get();
}

// Waits (under lk) until done(), the deadline, a forced wakeup or death;
// answers which came first.
HYK_ReturnStatus wait_as(World &me, std::unique_lock<std::mutex> &lk, hyk_WorldEventID event,
                         uint64_t deadline, const std::function<bool()> &done) {
  me.waiting = true;
  me.event = event;
  // Cleared at the start of each wait, so a wakeup or force meant for an earlier one cannot end
  // this one. death_pending is not cleared and ends later waits as well.
  me.woken = me.forced = false;
  worlds().waiting.insert(&me);
  wait_until(lk, deadline, [&] { return done() || me.forced || me.death_pending; });
  worlds().waiting.erase(&me);
  me.waiting = false;
  // The order matters when several hold at once: death comes before a met condition, and that
  // before a forced wakeup. A dying world that waits for another's death therefore leaves it
  // unreaped, even if it has exited.
  if (me.death_pending) return HYK_DEATH_PENDING;
  if (done()) return HYK_OK;
  if (me.forced) return HYK_WAIT_INTERRUPTED;
  return HYK_TIMEOUT;
}

uint64_t deadline_after_ms(uint32_t ms) {
  return ms == HYK_TIMEOUT_NONE ? kNoDeadline : deadline_after_us(uint64_t{ms} * 1000);
}

// Joins a world that has returned and forgets it.
void reap(std::unique_lock<std::mutex> &lk, hyk_WorldID id) {
  // Taken out of the map under the mutex, so no other thread can find the id any more; the node
  // keeps the record alive for the join, which runs without holding up the scheduler.
  auto node = worlds().by_id.extract(id);
  lk.unlock();
  node.mapped()->thread.join();
  lk.lock();
}

// Under mutex().
std::unique_ptr<World> new_world(const std::string &name, hyk_ModuleID module) {
  auto world = std::make_unique<World>();
  world->id = worlds().next_id++;
  world->name = name;
  world->module = module;
  // Spreads worlds over the processors by id: of 8, id 1 gets processor 1, id 8 gets 0 and id 9
  // gets 1 again.
  world->cpu = world->id % hyk_PCPUGetCount();
  world->node = hyk_PCPUToNUMANode(world->cpu);
  return world;
}

HYK_ReturnStatus create_world(const hyk_WorldProps *props, hyk_WorldID *id) {
  if (!props || !props->name || !props->startFunction || !id) return HYK_BAD_PARAM;
  // Held to the end: the new thread needs the mutex to mark its exit, so it cannot have exited
  // before it is in by_id.
  std::lock_guard lk(mutex());
  auto world = new_world(props->name, props->moduleID);
  World *w = world.get();
  // Copied because props may be gone when the thread starts. data is passed on as a bare pointer,
  // so what it points to must outlive its use by the world.
  const hyk_WorldStartFunc start = props->startFunction;
  void *data = props->data;
  add_participant();
  w->thread = std::thread([w, start, data] {
    enter_as_participant();
    self = w;
    hyksim_identity_adopt(w->module);
    start(data);
    std::lock_guard done(mutex());
    // Set only after start has returned; those who wait to reap the world look for this flag.
    w->exited = true;
    remove_participant();
    changed().notify_all();
  });
  *id = w->id;
  worlds().by_id.emplace(w->id, std::move(world));
  return HYK_OK;
}

}  // namespace

// Call with mutex() held, as the id comes from the shared count. The record is not entered in
// by_id, so it cannot be found by name or id and the leak report leaves it out.
std::unique_ptr<World> make_helper_world(const std::string &name, hyk_ModuleID module) {
  return new_world(name, module);
}

// Must run on the helper's own thread, because self is per thread.
void run_as_helper_world(World *world) {
  self = world;
  hyksim_identity_adopt(world->module);
}

// A thread not started as a world gets a record of its own at the first call, kept as long as the
// thread lives. It can wait like a world but is not in by_id.
World &current_world() {
  if (!self) {
    thread_local World foreign;
    self = &foreign;
  }
  return *self;
}

}  // namespace hyksim::sched

// Sleeps and waits for a death are registered under event 0, so asking for 0 counts them too.
uint32_t hyksim::waiters_on(hyk_WorldEventID event) {
  std::lock_guard lk(sched::mutex());
  uint32_t count = 0;
  for (const sched::World *w : sched::worlds().waiting) count += w->waiting && w->event == event;
  return count;
}

hyk_ModuleID hyksim::running_module() { return current_module(); }

void hyksim_worlds_leaks(hyksim::LeakLines *report) {
  using namespace hyksim::sched;
  {
    std::lock_guard lk(mutex());
    for (const auto &[id, world] : worlds().by_id)
      report->push_back("world \"" + world->name + "\" (" + std::to_string(id) + ") not reaped");
  }
  hyksim::bottom_half_leaks(report);
}

using namespace hyksim::sched;

void hyksim_worlds_reclaim() {
  std::vector<hyk_WorldID> ids;
  {
    std::lock_guard lk(mutex());
    // Only ids are collected, because World_KillAndReap takes the mutex itself and removes entries
    // from the map.
    for (const auto &[id, world] : worlds().by_id) ids.push_back(id);
  }
  for (hyk_WorldID id : ids) World_KillAndReap(id, 5);
  hyksim::bottom_half_reclaim();
}

extern "C" {

HYK_ReturnStatus hyk_WorldCreate(const hyk_WorldProps *props, hyk_WorldID *id) {
  return hyksim::fallible("hyk_WorldCreate", [&] { return create_world(props, id); });
}

HYK_ReturnStatus hyk_WorldDestroy(hyk_WorldID id) {
  std::lock_guard lk(mutex());
  World *w = find(id);
  if (!w) return HYK_NOT_FOUND;
  // Only a mark: a wait in wait_as ends with HYK_DEATH_PENDING, while a running world has to
  // notice by itself. The record stays until it is reaped.
  w->death_pending = true;
  changed().notify_all();
  return HYK_OK;
}

HYK_ReturnStatus hyk_WorldWaitForDeath(hyk_WorldID id) {
  check_may_sleep("hyk_WorldWaitForDeath");
  std::unique_lock lk(mutex());
  World *w = find(id);
  if (!w) return HYK_NOT_FOUND;
  const HYK_ReturnStatus status =
      wait_as(current_world(), lk, 0, kNoDeadline, [w] { return w->exited; });
  // After an interruption or the caller's own death the target stays registered, to be reaped
  // later.
  if (status == HYK_OK) reap(lk, id);
  return status;
}

HYK_ReturnStatus World_KillAndReap(hyk_WorldID id, uint32_t timeoutSeconds) {
  check_may_sleep("World_KillAndReap");
  std::unique_lock lk(mutex());
  World *w = find(id);
  if (!w) return HYK_NOT_FOUND;
  w->death_pending = true;
  changed().notify_all();
  // Waits without wait_as, so neither a forced wakeup nor the caller's own pending death ends this
  // early. On timeout the world stays registered with its death still pending.
  if (!wait_until(lk, deadline_after_us(uint64_t{timeoutSeconds} * 1000000),
                  [w] { return w->exited; }))
    return HYK_TIMEOUT;
  reap(lk, id);
  return HYK_OK;
}

HYK_ReturnStatus hyk_WorldFind(const char *name, hyk_WorldID *id) {
  std::lock_guard lk(mutex());
  for (const auto &[wid, world] : worlds().by_id) {
    if (world->name == name) {
      *id = wid;
      return HYK_OK;
    }
  }
  return HYK_NOT_FOUND;
}

bool hyk_WorldShouldDie(void) {
  std::lock_guard lk(mutex());
  return current_world().death_pending;
}

hyk_WorldID hyk_WorldGetID(void) { return current_world().id; }

HYK_ReturnStatus hyk_WorldWait(hyk_WorldEventID event, hyk_Spinlock lock, uint32_t timeoutMs,
                               const char *) {
  // Null and HYK_LOCK_INVALID both mean that there is no lock to release.
  const bool has_lock = lock && lock != HYK_LOCK_INVALID;
  check_may_sleep("hyk_WorldWait", has_lock ? lock : nullptr);
  std::unique_lock lk(mutex());
  // Released under the scheduler mutex: no wakeup can fall between the
  // release and the start of the wait.
  if (has_lock) hyk_SpinlockUnlock(lock);
  World &me = current_world();
  // These early returns come after the release, so the caller finds its lock free on every
  // outcome.
  if (me.death_pending) return HYK_DEATH_PENDING;
  if (timeoutMs == 0) return HYK_TIMEOUT;
  return wait_as(me, lk, event, deadline_after_ms(timeoutMs), [&me] { return me.woken; });
}

HYK_ReturnStatus EventQ_WaitGlobal(hyk_WorldEventID event, hyk_Spinlock lock, uint32_t timeoutMs,
                                   const char *reason) {
  return hyk_WorldWait(event, lock, timeoutMs, reason);
}

HYK_ReturnStatus hyk_WorldWakeup(hyk_WorldEventID event) {
  // Event 0 is shared by sleeps and waits for a death, so it has no wakeup.
  if (event == 0) return HYK_OK;
  std::lock_guard lk(mutex());
  bool any = false;
  for (World *w : worlds().waiting) {
    // Only marks the world. It leaves the set itself once it has the mutex, so the set does not
    // change under this loop.
    if (w->event == event) w->woken = any = true;
  }
  if (any) changed().notify_all();
  return HYK_OK;
}

HYK_ReturnStatus hyk_WorldForceWakeup(hyk_WorldID id) {
  std::lock_guard lk(mutex());
  World *w = find(id);
  if (!w) return HYK_NOT_FOUND;
  // A world that is not waiting gets no mark, so the force is not saved up for its next wait,
  // though the answer is still HYK_OK.
  if (w->waiting) {
    w->forced = true;
    changed().notify_all();
  }
  return HYK_OK;
}

HYK_ReturnStatus hyk_WorldSleep(uint64_t microseconds) {
  check_may_sleep("hyk_WorldSleep");
  std::unique_lock lk(mutex());
  World &me = current_world();
  if (me.death_pending) return HYK_DEATH_PENDING;
  const HYK_ReturnStatus status =
      wait_as(me, lk, 0, deadline_after_us(microseconds), [] { return false; });
  // Running out the time is the normal end, and a forced wakeup just ends the sleep early; both
  // answer HYK_OK.
  return status == HYK_DEATH_PENDING ? status : HYK_OK;
}

// Spins rather than sleeps: allowed anywhere, and it follows the kernel clock.
HYK_ReturnStatus hyk_DelayUsecs(uint32_t microseconds) {
  // Does not go through wait_as, so a forced wakeup or pending death does not shorten the delay.
  std::unique_lock lk(mutex());
  wait_until(lk, deadline_after_us(microseconds), [] { return false; });
  return HYK_OK;
}

void hyk_WorldYield(void) { std::this_thread::yield(); }

bool hyk_WorldShouldYield(void) { return false; }

HYK_ReturnStatus hyk_WorldBindToPCPU(hyk_WorldID id, uint32_t pcpu) {
  if (pcpu >= hyk_PCPUGetCount()) return HYK_BAD_PARAM;
  std::lock_guard lk(mutex());
  World *w = find(id);
  if (!w) return HYK_NOT_FOUND;
  // Changes only the record that hyk_PCPUMyCPU reads; the thread itself is not pinned.
  w->cpu = pcpu;
  w->node = hyk_PCPUToNUMANode(pcpu);
  return HYK_OK;
}

HYK_ReturnStatus hyk_WorldSetAffinityNode(hyk_WorldID id, uint32_t node) {
  if (node >= hyk_NUMANodeCount()) return HYK_BAD_PARAM;
  std::lock_guard lk(mutex());
  World *w = find(id);
  if (!w) return HYK_NOT_FOUND;
  if (hyk_PCPUToNUMANode(w->cpu) != node) {
    // A world already on the node keeps its processor; otherwise it moves to the node's first one.
    // With 8 processors on 2 nodes, node 1 starts at 1 * 4 = 4.
    const uint32_t per_node = hyk_PCPUGetCount() / hyk_NUMANodeCount();
    w->cpu = node * (per_node ? per_node : 1);
  }
  w->node = node;
  return HYK_OK;
}
}
