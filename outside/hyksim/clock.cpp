// The kernel clock, real or virtual, and timer cycles at HYKSIM_CYCLES_HZ.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <thread>
#include <vector>

#include "hyk/timer.h"
#include "hyksim/clock.hpp"
#include "sched_core.hpp"

namespace hyksim {
namespace {

using steady = std::chrono::steady_clock;

const steady::time_point process_start = steady::now();
std::atomic<bool> virtual_mode{false};
std::atomic<uint64_t> virtual_now{0};

uint64_t real_now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - process_start).count();
}

uint64_t cycles_hz() {
  static const uint64_t hz = [] {
    const char *text = std::getenv("HYKSIM_CYCLES_HZ");
    uint64_t value = text ? std::strtoull(text, nullptr, 0) : 0;
    return value ? value : uint64_t{1000000000};
  }();
  return hz;
}

uint64_t scale(uint64_t value, uint64_t mul, uint64_t div) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(value) * mul / div);
}

// The waits in progress, for the auto mode's jump. Guarded by the
// scheduler mutex.
struct Waiter {
  uint64_t deadline;
  const std::function<bool()> *ready;
  bool participant;
  std::thread::id thread;
  // Ends at the next chance to run: it must run before an advance is done.
  bool ending(uint64_t now) const { return deadline <= now || (*ready)(); }
};
struct AutoMode {
  bool on = false;
  uint32_t participants = 0;
  std::vector<Waiter *> waiters;
};
AutoMode &auto_mode() {
  static auto *state = new AutoMode;  // outlives the threads that wait at exit
  return *state;
}
thread_local bool participant = false;

// Jumps to the nearest deadline when every participant waits and no wait
// is about to end.
void maybe_jump() {
  AutoMode &a = auto_mode();
  if (!a.on || !virtual_mode.load()) return;
  uint32_t waiting = 0;
  uint64_t nearest = sched::kNoDeadline;
  const uint64_t now = virtual_now.load();
  for (const Waiter *w : a.waiters) {
    if (w->ending(now)) return;
    waiting += w->participant;
    nearest = std::min(nearest, w->deadline);
  }
  if (waiting < a.participants || nearest == sched::kNoDeadline) return;
  virtual_now.store(nearest, std::memory_order_release);
  sched::changed().notify_all();
}

struct DueSources {
  int next_id = 0;
  std::map<int, sched::DueCheck> checks;
  bool work_due(uint64_t at) const {
    for (const auto &[id, due] : checks)
      if (due(at)) return true;
    return false;
  }
  // Work due at now, or a wait that now ends (the sleeper runs before the
  // advance returns, and may make more work due).
  bool any_due(uint64_t now) const {
    if (work_due(now)) return true;
    for (const Waiter *w : auto_mode().waiters)
      if (w->ending(now)) return true;
    return false;
  }
};
DueSources &due_sources() {
  static auto *sources = new DueSources;
  return *sources;
}

}  // namespace

uint64_t clock_now_ns() {
  return virtual_mode.load(std::memory_order_acquire) ? virtual_now.load(std::memory_order_acquire)
                                                      : real_now_ns();
}

void clock_use_virtual() {
  std::lock_guard lk(sched::mutex());
  if (virtual_mode.load()) return;
  virtual_now.store(real_now_ns());
  virtual_mode.store(true, std::memory_order_release);
}

void clock_use_real() {
  std::lock_guard lk(sched::mutex());
  virtual_mode.store(false, std::memory_order_release);
  sched::changed().notify_all();
}

bool clock_is_virtual() { return virtual_mode.load(); }

void clock_set_auto(bool on) {
  std::lock_guard lk(sched::mutex());
  AutoMode &a = auto_mode();
  if (on == participant) return;
  participant = on;
  a.participants += on ? 1 : -1;
  a.on = on;
  maybe_jump();
}

// The next time in (now, end] at which a wait ends or a source has work
// due, else end. Nothing is due at now. A source's work only falls due as
// time passes, so its earliest due time is found by halving the span (a
// source's thread may not yet wait for its new deadline).
uint64_t next_step(uint64_t now, uint64_t end) {
  uint64_t nearest = end;
  for (const Waiter *w : auto_mode().waiters)
    if (w->deadline > now) nearest = std::min(nearest, w->deadline);
  uint64_t idle = now;
  while (nearest - idle > 1) {
    const uint64_t mid = idle + (nearest - idle) / 2;
    (due_sources().work_due(mid) ? nearest : idle) = mid;
  }
  return nearest;
}

// Steps through each deadline inside the advance and lets what falls due
// there run first, so work that a step starts counts its time from that
// step and not from the advance's end.
void clock_advance(std::chrono::microseconds by) {
  std::unique_lock lk(sched::mutex());
  if (!virtual_mode.load()) sched::fatal("clock_advance: the clock is not virtual");
  const uint64_t start = virtual_now.load(), delta = static_cast<uint64_t>(by.count()) * 1000;
  const uint64_t end = delta > sched::kNoDeadline - start ? sched::kNoDeadline : start + delta;
  for (uint64_t now = start;;) {
    sched::changed().wait(lk, [&] { return !due_sources().any_due(now); });
    if (now >= end) return;
    now = next_step(now, end);
    virtual_now.store(now, std::memory_order_release);
    sched::changed().notify_all();
  }
}

namespace sched {

uint64_t now_ns() { return clock_now_ns(); }

uint64_t deadline_after_us(uint64_t us) {
  if (us >= kNoDeadline / 1000) return kNoDeadline;
  const uint64_t now = now_ns(), delta = us * 1000;
  return delta > kNoDeadline - now ? kNoDeadline : now + delta;
}

void add_participant() { ++auto_mode().participants; }

void enter_as_participant() { participant = true; }

void remove_participant() {
  participant = false;
  --auto_mode().participants;
  maybe_jump();
}

bool wait_until(std::unique_lock<std::mutex> &lk, uint64_t deadline_ns,
                const std::function<bool()> &ready) {
  if (ready()) return true;
  Waiter self{deadline_ns, &ready, participant, std::this_thread::get_id()};
  auto &waiters = auto_mode().waiters;
  waiters.push_back(&self);
  // An advance in progress may be waiting for this thread's work to wait.
  if (virtual_mode.load()) changed().notify_all();
  maybe_jump();
  bool done = true;
  while (!ready()) {
    if (deadline_ns != kNoDeadline && now_ns() >= deadline_ns) {
      done = false;
      break;
    }
    if (deadline_ns == kNoDeadline || virtual_mode.load()) {
      changed().wait(lk);
    } else {
      changed().wait_until(lk, process_start + std::chrono::nanoseconds(deadline_ns));
    }
  }
  waiters.erase(std::find(waiters.begin(), waiters.end(), &self));
  // An advance in progress may be waiting for this wait to end.
  if (virtual_mode.load()) changed().notify_all();
  return done;
}

bool is_waiting(std::thread::id thread) {
  for (const Waiter *w : auto_mode().waiters)
    if (w->thread == thread) return true;
  return false;
}

int add_due_source(DueCheck due) {
  std::lock_guard lk(mutex());
  auto &sources = due_sources();
  sources.checks.emplace(sources.next_id, std::move(due));
  return sources.next_id++;
}

void remove_due_source(int id) {
  std::lock_guard lk(mutex());
  due_sources().checks.erase(id);
  changed().notify_all();
}

}  // namespace sched
}  // namespace hyksim

extern "C" {

hyk_TimerCycles hyk_GetTimerCycles(void) {
  return hyksim::scale(hyksim::clock_now_ns(), hyksim::cycles_hz(), 1000000000);
}
uint64_t hyk_TimerCyclesPerSecond(void) { return hyksim::cycles_hz(); }
hyk_TimerCycles hyk_TimerUSToTC(uint64_t microseconds) {
  return hyksim::scale(microseconds, hyksim::cycles_hz(), 1000000);
}
uint64_t hyk_TimerUnsignedTCToMS(hyk_TimerCycles cycles) {
  return hyksim::scale(cycles, 1000, hyksim::cycles_hz());
}
uint64_t hyk_TimerUnsignedTCToUS(hyk_TimerCycles cycles) {
  return hyksim::scale(cycles, 1000000, hyksim::cycles_hz());
}
}
