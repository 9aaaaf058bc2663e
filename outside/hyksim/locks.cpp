// Lock domains and the spin-type locks and mutexes: every take checks the
// rank against the thread's held locks, every sleeping take checks that the
// thread may sleep.
#include <atomic>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>

#include "fallible.hpp"
#include "held_locks.hpp"
#include "hyk/lock.h"
#include "sched_core.hpp"
#include "sched_leaks.hpp"

enum class LockKind { spin, rw_spin, mcs, mcs_rw, mutex };

// One record serves all five kinds. Spin and MCS locks use the ticket pair, both reader/writer
// spin kinds use readers, and mutexes use the shared_mutex; the counters a kind does not use stay
// equal or zero, which held_by_anyone relies on.
struct hyk_LockRec {
  LockKind kind = LockKind::spin;
  std::string name;
  uint32_t domain = HYK_LOCK_DOMAIN_INVALID;
  uint32_t rank = HYK_LOCK_RANK_UNRANKED;
  uint32_t mutex_type = HYK_MUTEX_TYPE_DEFAULT;
  // Spin and MCS locks: a ticket pair keeps MCS-style first-come order;
  // reader/writer spins: -1 written, else the reader count.
  std::atomic<uint32_t> next_ticket{0};
  std::atomic<uint32_t> serving{0};
  std::atomic<int32_t> readers{0};
  std::shared_mutex mutex;
};

namespace {

// Indexed by the value of LockKind, so both lists must keep the same order.
const char *const kind_names[] = {"spin lock", "RW spin lock", "MCS lock", "MCS RW lock", "mutex"};

// The mutex guards the tables here, not the locks' own state: taking and releasing a lock does not
// go through the registry.
struct Registry {
  std::mutex m;
  uint32_t next_domain = 1;
  std::map<uint32_t, std::string> domains;
  std::set<hyk_LockRec *> locks;
};
Registry &registry() {
  static Registry r;
  return r;
}

void spin_pause(unsigned &spins) {
  // Gives up the processor on every 64th pass, so that a holder that is not running gets a chance
  // to release the lock.
  if (++spins % 64 == 0) std::this_thread::yield();
}

// The name is a pointer into the record, so the entry is good only as long as the record lives.
// The last value is true for every kind but the mutex.
hyksim::sched::HeldLock held_of(const hyk_LockRec *lock) {
  return {lock, lock->name.c_str(), lock->domain, lock->rank, lock->kind != LockKind::mutex};
}

// Runs before the wait, so a rank violation is found even when the lock is free, and before the
// thread could hang on it. The thread's list therefore also names a lock it is still waiting for.
void acquire_book(hyk_LockRec *lock) {
  const auto held = held_of(lock);
  hyksim::sched::check_rank(held);
  hyksim::sched::push_held(held);
}

HYK_ReturnStatus create(const hyk_LockProps *props, LockKind kind, hyk_LockRec **out) {
  if (!props || !out || !props->name) return HYK_BAD_PARAM;
  auto &r = registry();
  std::lock_guard lk(r.m);
  // HYK_LOCK_DOMAIN_INVALID stands for a lock without a domain and is accepted; another domain
  // number must be registered.
  if (props->domain != HYK_LOCK_DOMAIN_INVALID && !r.domains.count(props->domain))
    return HYK_INVALID_HANDLE;
  auto *lock = new hyk_LockRec;
  lock->kind = kind;
  lock->name = props->name;
  lock->domain = props->domain;
  lock->rank = props->rank;
  r.locks.insert(lock);
  *out = lock;
  return HYK_OK;
}

bool held_by_anyone(hyk_LockRec *lock) {
  if (lock->kind == LockKind::mutex) {
    // The exclusive try fails against a writer and against readers alike.
    if (!lock->mutex.try_lock()) return true;
    lock->mutex.unlock();
    return false;
  }
  // Equal tickets mean nobody holds or waits: next 5 with serving 4 is a held lock. A nonzero
  // readers count is either a writer (-1) or readers.
  return lock->next_ticket.load() != lock->serving.load() || lock->readers.load() != 0;
}

// A held lock stays: its holder will still release it.
HYK_ReturnStatus destroy(hyk_LockRec *lock) {
  auto &r = registry();
  std::lock_guard lk(r.m);
  // The lookup compares only the pointer, so an unknown or already destroyed handle is refused
  // before it is dereferenced.
  if (!r.locks.count(lock)) return HYK_INVALID_HANDLE;
  if (held_by_anyone(lock)) return HYK_BUSY;
  r.locks.erase(lock);
  delete lock;
  return HYK_OK;
}

// Each taker draws the next number and waits until it is served. With both counters at 7 the first
// taker draws 7 and enters at once; the second draws 8 and spins until the unlock raises serving
// to 8. The acquire load pairs with the release in ticket_unlock, so the new holder sees the last
// holder's writes.
void ticket_lock(hyk_LockRec *lock) {
  acquire_book(lock);
  const uint32_t ticket = lock->next_ticket.fetch_add(1, std::memory_order_relaxed);
  unsigned spins = 0;
  while (lock->serving.load(std::memory_order_acquire) != ticket) spin_pause(spins);
}

// Succeeds only when nobody holds or waits: next_ticket must still equal serving, and raising it
// by one draws the ticket being served. The rank is checked even if the try then fails, but only a
// success is pushed, so a failed try leaves nothing to pop.
bool ticket_try_lock(hyk_LockRec *lock) {
  uint32_t serving = lock->serving.load(std::memory_order_acquire);
  uint32_t expected = serving;
  const auto held = held_of(lock);
  hyksim::sched::check_rank(held);
  if (!lock->next_ticket.compare_exchange_strong(expected, serving + 1, std::memory_order_acquire))
    return false;
  hyksim::sched::push_held(held);
  return true;
}

void ticket_unlock(hyk_LockRec *lock, const char *call) {
  // Popped while the lock is still owned; once serving moves on, another thread may take the lock
  // or destroy it.
  hyksim::sched::pop_held(lock, call);
  lock->serving.fetch_add(1, std::memory_order_release);
}

// Adds one to the count unless a writer has set it to -1. The exchange fails if the count changed
// since it was loaded, and the loop tries again. A waiting writer leaves no mark, so new readers
// still get in ahead of it.
void read_lock(hyk_LockRec *lock) {
  acquire_book(lock);
  unsigned spins = 0;
  for (;;) {
    int32_t readers = lock->readers.load(std::memory_order_relaxed);
    if (readers >= 0 &&
        lock->readers.compare_exchange_weak(readers, readers + 1, std::memory_order_acquire))
      return;
    spin_pause(spins);
  }
}

void write_lock(hyk_LockRec *lock) {
  acquire_book(lock);
  unsigned spins = 0;
  for (;;) {
    // Set anew on each pass, because a failed exchange overwrites it with the count it found. Only
    // 0 may become -1, so the writer waits for the last reader to leave.
    int32_t idle = 0;
    if (lock->readers.compare_exchange_weak(idle, -1, std::memory_order_acquire)) return;
    spin_pause(spins);
  }
}

void read_unlock(hyk_LockRec *lock, const char *call) {
  hyksim::sched::pop_held(lock, call);
  lock->readers.fetch_sub(1, std::memory_order_release);
}

void write_unlock(hyk_LockRec *lock, const char *call) {
  hyksim::sched::pop_held(lock, call);
  // A plain store is enough: while the count is -1 no reader or other writer can change it.
  lock->readers.store(0, std::memory_order_release);
}

}  // namespace

// Reports domains and locks under the registry's lock, then lets the semaphores and RCU add their
// own lines.
void hyksim_locks_leaks(hyksim::LeakLines *report) {
  auto &r = registry();
  std::lock_guard lk(r.m);
  for (const auto &[id, name] : r.domains)
    report->push_back("lock domain \"" + name + "\" not destroyed");
  for (const hyk_LockRec *lock : r.locks)
    report->push_back(std::string(kind_names[static_cast<int>(lock->kind)]) + " \"" + lock->name +
                      "\" not destroyed");
  hyksim::semaphore_leaks(report);
  hyksim::rcu_leaks(report);
}

// Deletes held locks too, where destroy answers HYK_BUSY. next_domain is kept, so an old domain
// number does not name a domain created later. The inner block drops the registry's lock before
// the other two parts reclaim.
void hyksim_locks_reclaim() {
  {
    auto &r = registry();
    std::lock_guard lk(r.m);
    for (hyk_LockRec *lock : r.locks) delete lock;
    r.locks.clear();
    r.domains.clear();
  }
  hyksim::semaphore_reclaim();
  hyksim::rcu_reclaim();
}

extern "C" {

HYK_ReturnStatus hyk_LockDomainCreate(const char *name, hyk_ModuleID, hyk_HeapID,
                                      hyk_LockDomainID *domain) {
  return hyksim::fallible("hyk_LockDomainCreate", [&] {
    if (!name || !domain) return HYK_BAD_PARAM;
    auto &r = registry();
    std::lock_guard lk(r.m);
    *domain = r.next_domain++;
    r.domains.emplace(*domain, name);
    return HYK_OK;
  });
}

HYK_ReturnStatus hyk_LockDomainDestroy(hyk_LockDomainID domain) {
  auto &r = registry();
  std::lock_guard lk(r.m);
  // erase gives the number of entries removed, so an unknown or already destroyed domain answers
  // HYK_INVALID_HANDLE.
  return r.domains.erase(domain) ? HYK_OK : HYK_INVALID_HANDLE;
}

HYK_ReturnStatus hyk_SpinlockCreate(const hyk_LockProps *props, hyk_Spinlock *lock) {
  return hyksim::fallible("hyk_SpinlockCreate", [&] { return create(props, LockKind::spin, lock); });
}
HYK_ReturnStatus hyk_SpinlockDestroy(hyk_Spinlock lock) { return destroy(lock); }
void hyk_SpinlockLock(hyk_Spinlock lock) { ticket_lock(lock); }
// Takes the lock exactly as hyk_SpinlockLock does.
void hyk_SpinlockLockIgnoreDeathPending(hyk_Spinlock lock) { ticket_lock(lock); }
bool hyk_SpinlockTryLock(hyk_Spinlock lock) { return ticket_try_lock(lock); }
void hyk_SpinlockUnlock(hyk_Spinlock lock) { ticket_unlock(lock, "hyk_SpinlockUnlock"); }

HYK_ReturnStatus hyk_RWSpinlockCreate(const hyk_LockProps *props, hyk_RWSpinlock *lock) {
  return hyksim::fallible("hyk_RWSpinlockCreate",
                          [&] { return create(props, LockKind::rw_spin, lock); });
}
HYK_ReturnStatus hyk_RWSpinlockDestroy(hyk_RWSpinlock lock) { return destroy(lock); }
void hyk_RWSpinlockReadLock(hyk_RWSpinlock lock) { read_lock(lock); }
void hyk_RWSpinlockReadUnlock(hyk_RWSpinlock lock) { read_unlock(lock, "hyk_RWSpinlockReadUnlock"); }
void hyk_RWSpinlockWriteLock(hyk_RWSpinlock lock) { write_lock(lock); }
void hyk_RWSpinlockWriteUnlock(hyk_RWSpinlock lock) {
  write_unlock(lock, "hyk_RWSpinlockWriteUnlock");
}

HYK_ReturnStatus hyk_MCSLockCreate(const hyk_LockProps *props, hyk_MCSLock *lock) {
  return hyksim::fallible("hyk_MCSLockCreate", [&] { return create(props, LockKind::mcs, lock); });
}
HYK_ReturnStatus hyk_MCSLockDestroy(hyk_MCSLock lock) { return destroy(lock); }
void hyk_MCSLockLock(hyk_MCSLock lock) { ticket_lock(lock); }
void hyk_MCSLockUnlock(hyk_MCSLock lock) { ticket_unlock(lock, "hyk_MCSLockUnlock"); }

HYK_ReturnStatus hyk_MCSRWLockCreate(const hyk_LockProps *props, hyk_MCSRWLock *lock) {
  return hyksim::fallible("hyk_MCSRWLockCreate",
                          [&] { return create(props, LockKind::mcs_rw, lock); });
}
HYK_ReturnStatus hyk_MCSRWLockDestroy(hyk_MCSRWLock lock) { return destroy(lock); }
void hyk_MCSRWLockReadLock(hyk_MCSRWLock lock) { read_lock(lock); }
void hyk_MCSRWLockReadUnlock(hyk_MCSRWLock lock) { read_unlock(lock, "hyk_MCSRWLockReadUnlock"); }
void hyk_MCSRWLockWriteLock(hyk_MCSRWLock lock) { write_lock(lock); }
void hyk_MCSRWLockWriteUnlock(hyk_MCSRWLock lock) { write_unlock(lock, "hyk_MCSRWLockWriteUnlock"); }

HYK_ReturnStatus hyk_MutexCreate(const hyk_LockProps *props, uint32_t type, hyk_Mutex *mutex) {
  return hyksim::fallible("hyk_MutexCreate", [&] {
    // Checked before create, so a bad type leaves no record behind.
    if (type != HYK_MUTEX_TYPE_DEFAULT && type != HYK_MUTEX_TYPE_RW) return HYK_BAD_PARAM;
    const HYK_ReturnStatus status = create(props, LockKind::mutex, mutex);
    if (status == HYK_OK) (*mutex)->mutex_type = type;
    return status;
  });
}
HYK_ReturnStatus hyk_MutexDestroy(hyk_Mutex mutex) { return destroy(mutex); }

HYK_ReturnStatus hyk_MutexLock(hyk_Mutex mutex) {
  // Comes before the booking, so the check sees only what the thread held before this call.
  hyksim::sched::check_may_sleep("hyk_MutexLock");
  acquire_book(mutex);
  mutex->mutex.lock();
  return HYK_OK;
}

void hyk_MutexUnlock(hyk_Mutex mutex) {
  hyksim::sched::pop_held(mutex, "hyk_MutexUnlock");
  mutex->mutex.unlock();
}

HYK_ReturnStatus hyk_MutexLockRead(hyk_Mutex mutex) {
  // Refused before anything is booked, so there is nothing to undo and the caller must not unlock.
  // The exclusive lock works on both types.
  if (mutex->mutex_type != HYK_MUTEX_TYPE_RW) return HYK_BAD_PARAM;
  hyksim::sched::check_may_sleep("hyk_MutexLockRead");
  acquire_book(mutex);
  mutex->mutex.lock_shared();
  return HYK_OK;
}

void hyk_MutexUnlockRead(hyk_Mutex mutex) {
  hyksim::sched::pop_held(mutex, "hyk_MutexUnlockRead");
  mutex->mutex.unlock_shared();
}
}
