// Ranked locks: which nestings pass and which abort, the sleeping-call
// checks, semaphores, mutex modes and the RCU barrier.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hyk/lock.h"
#include "hyk/world.h"

namespace {

// Two separate lock domains for the length of one test. Locks made in them must be destroyed
// before this object goes out of scope.
struct Domains {
  hyk_LockDomainID a = HYK_LOCK_DOMAIN_INVALID, b = HYK_LOCK_DOMAIN_INVALID;
  Domains() {
    EXPECT_EQ(hyk_LockDomainCreate("domainA", 1, 0, &a), HYK_OK);
    EXPECT_EQ(hyk_LockDomainCreate("domainB", 1, 0, &b), HYK_OK);
  }
  ~Domains() {
    hyk_LockDomainDestroy(a);
    hyk_LockDomainDestroy(b);
  }
};

// Creates a spin lock with the given domain and rank. Locks that take no part in ranking pass the
// invalid domain together with the unranked rank.
hyk_Spinlock make_spinlock(const char *name, hyk_LockDomainID domain, hyk_LockRank rank) {
  hyk_LockProps props{name, 1, 0, domain, rank};
  hyk_Spinlock lock = nullptr;
  EXPECT_EQ(hyk_SpinlockCreate(&props, &lock), HYK_OK);
  return lock;
}

enum class Taken { spinlock, semaphore, mutex };

// One nesting of two locks: what is held, what is then taken, and the outcome. The message is a
// regular expression, so literal parentheses in it are escaped.
struct NestCase {
  const char *name;
  hyk_LockRank held;
  bool same_domain;
  hyk_LockRank taken;
  Taken kind;
  const char *abort_message;  // null: the nesting passes
};

// Within one domain a lock may be taken only if its rank is higher than the held one, so 12283
// under 12282 passes while 12282 or 12283 under 12283 aborts. Different domains are not compared,
// and an unranked lock passes on either side. The last two cases have a rising rank, 1 then 2, so
// their abort comes from sleeping under a spin lock and not from the order.
const NestCase nest_cases[] = {
    {"lower_rank_aborts", 12283, true, 12282, Taken::spinlock,
     "taking \"taken\" \\(rank 12282\\) while holding \"held\" \\(rank 12283\\)"},
    {"equal_rank_aborts", 12283, true, 12283, Taken::spinlock, "rank violation"},
    {"higher_rank_passes", 12282, true, 12283, Taken::spinlock, nullptr},
    {"other_domain_passes", 12283, false, 12282, Taken::spinlock, nullptr},
    {"unranked_taken_passes", 12283, true, HYK_LOCK_RANK_UNRANKED, Taken::spinlock, nullptr},
    {"unranked_held_passes", HYK_LOCK_RANK_UNRANKED, true, 1, Taken::spinlock, nullptr},
    {"semaphore_under_spinlock_aborts", 1, true, 2, Taken::semaphore,
     "hyk_SemaLock: a sleeping call under spin lock \"held\""},
    {"mutex_under_spinlock_aborts", 1, true, 2, Taken::mutex,
     "hyk_MutexLock: a sleeping call under spin lock \"held\""},
};

class LockNesting : public testing::TestWithParam<NestCase> {};

// Takes the held lock, then the second one, and releases them in reverse order. In an aborting
// case the process ends at the inner lock call, so the clean-up below it is reached only by
// nestings that pass. The domains are declared first and so are destroyed after both locks.
void nest(const NestCase &c) {
  Domains d;
  hyk_Spinlock held = make_spinlock("held", d.a, c.held);
  const hyk_LockDomainID taken_domain = c.same_domain ? d.a : d.b;
  hyk_SpinlockLock(held);
  switch (c.kind) {
    case Taken::spinlock: {
      hyk_Spinlock taken = make_spinlock("taken", taken_domain, c.taken);
      hyk_SpinlockLock(taken);
      hyk_SpinlockUnlock(taken);
      hyk_SpinlockDestroy(taken);
      break;
    }
    // A semaphore is created without a domain or rank, so the case's taken rank plays no part
    // here.
    case Taken::semaphore: {
      hyk_Semaphore sema = nullptr;
      hyk_BinarySemaCreate("sema", 1, 0, &sema);
      hyk_SemaLock(sema);
      hyk_SemaUnlock(sema);
      hyk_SemaDestroy(sema);
      break;
    }
    case Taken::mutex: {
      hyk_LockProps props{"taken", 1, 0, taken_domain, c.taken};
      hyk_Mutex mutex = nullptr;
      hyk_MutexCreate(&props, HYK_MUTEX_TYPE_DEFAULT, &mutex);
      hyk_MutexLock(mutex);
      hyk_MutexUnlock(mutex);
      hyk_MutexDestroy(mutex);
      break;
    }
  }
  hyk_SpinlockUnlock(held);
  hyk_SpinlockDestroy(held);
}

TEST_P(LockNesting, PassesOrAbortsNamingBoth) {
  // The threadsafe style starts the test program afresh for the child instead of going on from a
  // bare fork, which matters in a program that also runs threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const NestCase &c = GetParam();
  if (c.abort_message) {
    EXPECT_DEATH(nest(c), c.abort_message);
  } else {
    nest(c);
  }
}

// Each case's name becomes part of its test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ranks, LockNesting, testing::ValuesIn(nest_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LockChecks, SleepingWithPreemptionDisabledAbortsNamingTheCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Preemption is disabled only in the child process, so the parent starts the next part with it
  // still enabled.
  EXPECT_DEATH(
      {
        CpuSched_DisablePreemption();
        hyk_WorldSleep(10);
      },
      "hyk_WorldSleep: a sleeping call with preemption disabled");
  // Disabling returns whether preemption was enabled before: true the first time, false when
  // nested. Each restore passes back the matching value, innermost first, so only the last one
  // enables it again and the sleep below is allowed.
  const bool was_enabled = CpuSched_DisablePreemption();
  EXPECT_TRUE(was_enabled);
  EXPECT_FALSE(CpuSched_DisablePreemption());
  CpuSched_RestorePreemption(false);
  CpuSched_RestorePreemption(was_enabled);
  EXPECT_EQ(hyk_WorldSleep(10), HYK_OK);
}

TEST(LockChecks, UnlockingALockNotHeldAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  hyk_Spinlock lock = make_spinlock("free", HYK_LOCK_DOMAIN_INVALID, HYK_LOCK_RANK_UNRANKED);
  EXPECT_DEATH(hyk_SpinlockUnlock(lock), "hyk_SpinlockUnlock: the lock is not held");
  hyk_SpinlockDestroy(lock);
}

TEST(Locks, ALockInAnUnknownDomainIsRefused) {
  hyk_LockProps props{"orphan", 1, 0, 12345, 1};
  // The domain number 12345 was never created, so the lock is refused even though its rank is
  // valid.
  hyk_Spinlock lock = nullptr;
  EXPECT_EQ(hyk_SpinlockCreate(&props, &lock), HYK_INVALID_HANDLE);
}

TEST(Locks, SpinlockExcludesAndTryLockFailsWhileHeld) {
  hyk_Spinlock lock = make_spinlock("counter", HYK_LOCK_DOMAIN_INVALID, HYK_LOCK_RANK_UNRANKED);
  // A plain int on purpose: the lock alone keeps the four threads' increments apart. A lost update
  // would leave the total below 4 times 10000.
  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) {
        hyk_SpinlockLock(lock);
        ++counter;
        hyk_SpinlockUnlock(lock);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 40000);
  hyk_SpinlockLock(lock);
  // The attempt comes from another thread, so it meets a lock held by someone else and not by the
  // caller itself.
  std::thread([&] { EXPECT_FALSE(hyk_SpinlockTryLock(lock)); }).join();
  hyk_SpinlockUnlock(lock);
  EXPECT_TRUE(hyk_SpinlockTryLock(lock));
  EXPECT_EQ(hyk_SpinlockDestroy(lock), HYK_BUSY);  // held: destroying it would free it under its holder
  hyk_SpinlockUnlock(lock);
  EXPECT_EQ(hyk_SpinlockDestroy(lock), HYK_OK);
  // A destroyed lock's handle is recognised as no longer valid, so destroying it again gives an
  // error.
  EXPECT_EQ(hyk_SpinlockDestroy(lock), HYK_INVALID_HANDLE);
}

TEST(Locks, ReadersShareAndAWriterExcludes) {
  hyk_LockProps props{"rw", 1, 0, HYK_LOCK_DOMAIN_INVALID, HYK_LOCK_RANK_UNRANKED};
  hyk_RWSpinlock rw = nullptr;
  hyk_Mutex mutex = nullptr;
  ASSERT_EQ(hyk_RWSpinlockCreate(&props, &rw), HYK_OK);
  ASSERT_EQ(hyk_MutexCreate(&props, HYK_MUTEX_TYPE_RW, &mutex), HYK_OK);
  // The mutex is taken before the spin lock, here and in the reader thread, because taking a mutex
  // under a spin lock aborts.
  hyk_MutexLockRead(mutex);
  hyk_RWSpinlockReadLock(rw);
  std::atomic<bool> writer_in{false};
  std::thread reader([&] {  // a second reader enters at once
    hyk_MutexLockRead(mutex);
    hyk_MutexUnlockRead(mutex);
    hyk_RWSpinlockReadLock(rw);
    hyk_RWSpinlockReadUnlock(rw);
  });
  // Joining while this thread still holds both read locks proves the sharing: a reader that had to
  // wait would hang here.
  reader.join();
  std::thread writer([&] {
    hyk_RWSpinlockWriteLock(rw);
    writer_in = true;
    hyk_RWSpinlockWriteUnlock(rw);
  });
  // The pause gives the writer time to enter if the read lock failed to keep it out.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(writer_in);
  hyk_RWSpinlockReadUnlock(rw);
  writer.join();
  EXPECT_TRUE(writer_in);
  hyk_MutexUnlockRead(mutex);
  hyk_RWSpinlockDestroy(rw);
  hyk_MutexDestroy(mutex);

  hyk_Mutex plain = nullptr;
  ASSERT_EQ(hyk_MutexCreate(&props, HYK_MUTEX_TYPE_DEFAULT, &plain), HYK_OK);
  // Only a mutex created with the RW type can be locked for reading; the default type answers with
  // an error and is not locked, so no unlock follows.
  EXPECT_EQ(hyk_MutexLockRead(plain), HYK_BAD_PARAM);
  hyk_MutexDestroy(plain);
}

TEST(Semaphores, TryLockFailsAtOnceWhenHeldAndLockWaitsForUnlock) {
  hyk_Semaphore sema = nullptr;
  // The semaphore starts with two units. The try-lock takes one and the lock takes the other, so
  // the third attempt finds none and returns busy at once.
  ASSERT_EQ(hyk_SemaCreate("pair", 1, 0, 2, &sema), HYK_OK);
  EXPECT_EQ(hyk_SemaTryLock(sema), HYK_OK);
  EXPECT_EQ(hyk_SemaLock(sema), HYK_OK);
  EXPECT_EQ(hyk_SemaTryLock(sema), HYK_BUSY);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    hyk_SemaLock(sema);
    got = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(got);
  // This gives back one unit, which the waiter takes and keeps when its thread ends.
  hyk_SemaUnlock(sema);
  waiter.join();
  EXPECT_TRUE(got);
  // Two units are still out, one taken here and one by the waiter. This thread returns both, since
  // a unit need not come back from the thread that took it.
  hyk_SemaUnlock(sema);
  hyk_SemaUnlock(sema);
  EXPECT_EQ(hyk_SemaDestroy(sema), HYK_OK);
}

TEST(RCU, BarrierWaitsForEarlierReaders) {
  hyk_RCUDomain rcu = nullptr;
  ASSERT_EQ(hyk_RCUDomainCreate("rcu", 1, 0, &rcu), HYK_OK);
  // The token belongs to this read section and has to be handed back on exit.
  const uint32_t token = hyk_RCUReadEnter(rcu);
  std::atomic<bool> passed{false};
  std::thread barrier([&] {
    hyk_RCUBarrier(rcu);
    passed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(passed);
  // The barrier started after this reader entered, so only this exit lets it return. Without it
  // the join below would wait for ever.
  hyk_RCUReadExit(rcu, token);
  barrier.join();
  EXPECT_TRUE(passed);
  EXPECT_EQ(hyk_RCUDomainDestroy(rcu), HYK_OK);
}

}  // namespace
