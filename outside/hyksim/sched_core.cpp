// The shared scheduler mutex and condition, the held-lock book of each
// thread, the rank check and the sleeping-call check.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "held_locks.hpp"
#include "hyk/lock.h"
#include "hyksim/sched.hpp"
#include "sched_core.hpp"

namespace hyksim {
namespace {

// Keeps each thread's book of held locks and hands out the one mutex and condition that blocking
// services share. A lock is compared with the book by check_rank, entered by push_held and taken
// out by pop_held, all on the same thread. The sleeping-call check reads that book and the
// thread's preemption count. A broken rule ends in fatal, which prints one line and aborts.
std::atomic<bool> rank_checks{true};
thread_local std::vector<sched::HeldLock> held;
thread_local uint32_t preemption_disabled = 0;

}  // namespace

void set_rank_checks(bool on) { rank_checks.store(on); }

namespace sched {

// Never destroyed: threads that outlive main (the bottom-half runner, a
// world nobody reaped) still wait on them while the process exits.
std::mutex &mutex() {
  static auto *m = new std::mutex;
  return *m;
}

std::condition_variable &changed() {
  static auto *cv = new std::condition_variable;
  return *cv;
}

void fatal(const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::fputs("hyksim: ", stderr);
  std::vfprintf(stderr, fmt, args);
  std::fputc('\n', stderr);
  va_end(args);
  std::abort();
}

void check_rank(const HeldLock &taking) {
  if (!rank_checks.load(std::memory_order_relaxed)) return;
  if (taking.domain == HYK_LOCK_DOMAIN_INVALID || taking.rank == HYK_LOCK_RANK_UNRANKED) return;
  for (const HeldLock &h : held) {
    // An equal rank is refused too: with rank 5 held, taking 5 or 4 in the same domain aborts,
    // while 6 passes.
    if (h.domain == taking.domain && h.rank != HYK_LOCK_RANK_UNRANKED && taking.rank <= h.rank)
      fatal("lock rank violation in domain %u: taking \"%s\" (rank %u) while holding \"%s\" (rank %u)",
            taking.domain, taking.name, taking.rank, h.name, h.rank);
  }
}

void push_held(const HeldLock &lock) { held.push_back(lock); }

void pop_held(const void *lock, const char *call) {
  // Searched from the newest entry, so locks may be released in another order than they were
  // taken.
  for (auto it = held.rbegin(); it != held.rend(); ++it) {
    if (it->lock == lock) {
      // base() of a reverse iterator points one element past it, hence the step with next before
      // the erase.
      held.erase(std::next(it).base());
      return;
    }
  }
  fatal("%s: the lock is not held by this thread", call);
}

void check_may_sleep(const char *call, const void *allowed_spinlock) {
  for (const HeldLock &h : held)
    if (h.spins && h.lock != allowed_spinlock)
      fatal("%s: a sleeping call under spin lock \"%s\"", call, h.name);
  if (preemption_disabled) fatal("%s: a sleeping call with preemption disabled", call);
}

}  // namespace sched
}  // namespace hyksim

extern "C" {

// True only for the outermost call. Two nested calls return true, then false; handing these back
// in reverse order takes the count from 2 to 1 to 0.
bool CpuSched_DisablePreemption(void) { return hyksim::preemption_disabled++ == 0; }

void CpuSched_RestorePreemption(bool wasEnabled) {
  if (hyksim::preemption_disabled) --hyksim::preemption_disabled;
  if (wasEnabled) hyksim::preemption_disabled = 0;
}
}
