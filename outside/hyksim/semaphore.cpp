// Counting and binary semaphores; taking one may sleep.
#include <set>
#include <string>

#include "fallible.hpp"
#include "hyk/lock.h"
#include "sched_core.hpp"
#include "sched_leaks.hpp"

// Implements semaphores as heap records whose counts are guarded by the scheduler mutex. A set of
// the live records serves both the leak report and the handle check on destroy. Lockers sleep in
// the scheduler's shared wait, and an unlock raises the count and wakes them to look again. A
// binary semaphore differs only in its starting count of 1.
struct hyk_SemaRec {
  std::string name;
  uint32_t count;
};

namespace {

// Guarded by the scheduler mutex, like the counts.
std::set<hyk_SemaRec *> &semaphores() {
  static std::set<hyk_SemaRec *> all;
  return all;
}

HYK_ReturnStatus create(const char *name, uint32_t count, hyk_Semaphore *sema) {
  if (!name || !sema) return HYK_BAD_PARAM;
  std::lock_guard lk(hyksim::sched::mutex());
  *sema = new hyk_SemaRec{name, count};
  semaphores().insert(*sema);
  return HYK_OK;
}
}  // namespace

void hyksim::semaphore_leaks(LeakLines *report) {
  std::lock_guard lk(sched::mutex());
  for (const hyk_SemaRec *sema : semaphores())
    report->push_back("semaphore \"" + sema->name + "\" not destroyed");
}

void hyksim::semaphore_reclaim() {
  std::lock_guard lk(sched::mutex());
  for (hyk_SemaRec *sema : semaphores()) delete sema;
  semaphores().clear();
}

extern "C" {

HYK_ReturnStatus hyk_SemaCreate(const char *name, hyk_ModuleID, hyk_HeapID, uint32_t count,
                                hyk_Semaphore *sema) {
  return hyksim::fallible("hyk_SemaCreate", [&] { return create(name, count, sema); });
}

HYK_ReturnStatus hyk_BinarySemaCreate(const char *name, hyk_ModuleID, hyk_HeapID,
                                      hyk_Semaphore *sema) {
  return hyksim::fallible("hyk_BinarySemaCreate", [&] { return create(name, 1, sema); });
}

HYK_ReturnStatus hyk_SemaDestroy(hyk_Semaphore sema) {
  std::lock_guard lk(hyksim::sched::mutex());
  // The set is searched by pointer value before the record is touched, so a null or unknown handle
  // is refused without being read.
  if (!semaphores().erase(sema)) return HYK_INVALID_HANDLE;
  delete sema;
  return HYK_OK;
}

HYK_ReturnStatus hyk_SemaLock(hyk_Semaphore sema) {
  // Checked before the count is looked at, so a forbidden call aborts even when it would not have
  // blocked.
  hyksim::sched::check_may_sleep("hyk_SemaLock");
  std::unique_lock lk(hyksim::sched::mutex());
  // Without a deadline the wait ends only with a positive count, so its result is not needed. The
  // mutex is held again by then, and no other taker can get in before the decrement.
  hyksim::sched::wait_until(lk, hyksim::sched::kNoDeadline, [&] { return sema->count > 0; });
  --sema->count;
  return HYK_OK;
}

HYK_ReturnStatus hyk_SemaTryLock(hyk_Semaphore sema) {
  std::lock_guard lk(hyksim::sched::mutex());
  if (sema->count == 0) return HYK_BUSY;
  --sema->count;
  return HYK_OK;
}

void hyk_SemaUnlock(hyk_Semaphore sema) {
  std::lock_guard lk(hyksim::sched::mutex());
  ++sema->count;
  // All waiters are woken because the condition is shared: a single wake-up could go to a thread
  // that waits for something else.
  hyksim::sched::changed().notify_all();
}
}
