/*
 * Exercises the thread objects through their whole life: creation, start, lookup, walking, waiting
 * and release. Tests that need a thread caught in the middle of its job give it a gate, wait until
 * the entry has reached it, act, and then open it. Release of a destroyed thread happens on that
 * thread's own time, so it is observed by polling the call log, which the fixture clears and
 * starts before each test. A gate lives on the test's stack, so a test must see its thread
 * finished before returning.
 */
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/lfq/lfq.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/test/eventually.hpp"

namespace {

using sdk::lib::thread;
using sdk::test::eventually;

// A gate an entry waits at until the test opens it.
struct gate_s {
    std::mutex lock;
    // Serves both waits, for entered and for open, so each change notifies all waiters and each
    // waiter checks its own flag.
    std::condition_variable cv;
    bool open = false;
    bool entered = false;
    // Atomic because the entry sets it after leaving the gate, without holding the lock.
    std::atomic<bool> job_done{false};

    void
    wait_open (void)
    {
        std::unique_lock<std::mutex> lk(lock);
        entered = true;
        cv.notify_all();
        cv.wait(lk, [this] { return open; });
    }
    // False when the entry has not come within 10 seconds.
    bool
    wait_entered (void)
    {
        std::unique_lock<std::mutex> lk(lock);
        return cv.wait_for(lk, std::chrono::seconds(10), [this] { return entered; });
    }
    // The flag stays set, so an entry that arrives after the release passes straight through.
    void
    release (void)
    {
        std::lock_guard<std::mutex> lk(lock);
        open = true;
        cv.notify_all();
    }
};

// Stands for a worker that runs a long job, like the firmware tool.
void *
gated_job (void *ctxt)
{
    auto *gate = static_cast<gate_s *>(ctxt);
    gate->wait_open();
    gate->job_done = true;
    return nullptr;
}

void *
idle (void *)
{
    return nullptr;
}

// Uses an empty CPU mask and the highest priority of SCHED_OTHER, which is 0 on Linux. The default
// entry expects a gate_s as its context, so a test that starts a thread without one must pass
// another entry.
thread *
plain_thread (const char *name, uint32_t id,
              sdk::lib::thread_entry_func_t entry = gated_job)
{
    return thread::factory(name, id, sdk::lib::THREAD_ROLE_CONTROL, 0, entry,
                           sched_get_priority_max(SCHED_OTHER), SCHED_OTHER,
                           0);
}

// Whether the thread library has released the thread of that name.
bool
released (const std::string &name)
{
    for (const auto &c : callrecord::calls("thread::release")) {
        // The blank after the name makes the match exact: without it, a release of FW_INSTALL2
        // would count as one of FW_INSTALL.
        if (c.args.rfind("name=" + name + " ", 0) == 0) {
            return true;
        }
    }
    return false;
}

class ThreadTest : public ::testing::Test {
protected:
    void SetUp() override { callrecord::reset(); callrecord::log_start(); }
    void TearDown() override { callrecord::reset(); }
};

struct seen_s {
    thread *self = nullptr;
    void *data = nullptr;
};

// Runs on the new thread, so it sees that thread's own t_curr_thread_ and can report it to the
// test.
void *
punch_and_report (void *ctxt)
{
    auto *seen = static_cast<seen_s *>(ctxt);
    seen->self = thread::t_curr_thread_;
    seen->data = thread::t_curr_thread_->data();
    thread::t_curr_thread_->punch_heartbeat();
    return nullptr;
}

TEST_F(ThreadTest, RunsItsEntryOnItsOwnThreadAndItsHeartbeatIsReadBack)
{
    thread *thr = plain_thread("hb", 41, punch_and_report);
    ASSERT_NE(thr, nullptr);
    int user_data = 0;
    // Set before the start, so that the entry is sure to find it.
    thr->set_data(&user_data);
    EXPECT_EQ(thread::find(41), thr);
    timespec before = {};
    clock_gettime(CLOCK_MONOTONIC, &before);

    seen_s seen;
    ASSERT_EQ(thr->start(&seen), sdk::SDK_RET_OK);
    // The entry writes seen without a lock; its fields may be read only after this wait has
    // returned.
    ASSERT_EQ(thr->wait(), sdk::SDK_RET_OK);
    EXPECT_EQ(seen.self, thr);
    EXPECT_EQ(seen.data, &user_data);
    // The pointer is thread-local, so the test's own thread still has none.
    EXPECT_EQ(thread::t_curr_thread_, nullptr);
    const timespec hb = thr->heartbeat_ts();
    // Nanoseconds count only when the seconds are equal; a later second may well have a smaller
    // nanosecond part.
    EXPECT_TRUE(hb.tv_sec > before.tv_sec ||
                (hb.tv_sec == before.tv_sec && hb.tv_nsec >= before.tv_nsec));
    // A thread object starts once, even after its entry has returned.
    EXPECT_EQ(thr->start(&seen), sdk::SDK_RET_INVALID_OP);
    EXPECT_EQ(callrecord::calls("thread::punch_heartbeat").size(), 1u);

    thread::destroy(thr);
    EXPECT_EQ(thread::find(41), nullptr);
    const auto log = callrecord::calls("thread::factory");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].args,
              "name=hb id=41 role=0 mask=0x0 prio=0 policy=0 flags=0x0");
}

TEST_F(ThreadTest, DestroyLeavesARunningThreadToFinishItsJobThenReleasesIt)
{
    gate_s gate;
    thread *thr = plain_thread("FW_INSTALL", 9);
    ASSERT_NE(thr, nullptr);
    ASSERT_EQ(thr->start(&gate), sdk::SDK_RET_OK);
    // Without this, destroy might come before the entry has begun its job, and the test would not
    // show a thread interrupted in the middle of it.
    ASSERT_TRUE(gate.wait_entered()) << "the thread's entry never ran";

    thread::destroy(thr);
    EXPECT_EQ(thread::find(9), nullptr);
    // The entry is still held at the gate, so the object must not have been released yet.
    EXPECT_TRUE(callrecord::calls("thread::release").empty());
    // A new worker may take the id while the old one still runs.
    thread *next = plain_thread("FW_INSTALL2", 9, idle);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(thread::find(9), next);

    gate.release();
    // After this the entry has returned and no longer touches the gate, so job_done can be checked
    // and the gate may go out of scope.
    ASSERT_TRUE(eventually([] { return released("FW_INSTALL"); })) << "never released";
    EXPECT_TRUE(gate.job_done);
    // This one never started, so destroy releases it at once.
    thread::destroy(next);
}

TEST_F(ThreadTest, AWaiterOfAThreadDestroyedWhileRunningReturnsWhenItEnds)
{
    gate_s gate;
    thread *thr = plain_thread("FW_ACTIVATE", 10);
    ASSERT_NE(thr, nullptr);
    ASSERT_EQ(thr->start(&gate), sdk::SDK_RET_OK);
    ASSERT_TRUE(gate.wait_entered()) << "the thread's entry never ran";
    // Starts at -1 so that a waiter that never stored its result is not taken for one that
    // succeeded.
    std::atomic<int> waited{-1};
    std::thread waiter([&] { waited = thr->wait(); });
    // Were the waiter never to wait, the rest still ends it.
    EXPECT_TRUE(eventually([thr] { return thr->waiting() != 0; })) << "the waiter never waited";
    thread::destroy(thr);
    gate.release();
    waiter.join();
    EXPECT_EQ(waited, sdk::SDK_RET_OK);
    // The waiter can return before the release is logged, so the log is polled here too.
    EXPECT_TRUE(eventually([] { return released("FW_ACTIVATE"); })) << "never released";
}

TEST_F(ThreadTest, FindGivesTheOldestOfAnIdAndWalkStopsWhenAsked)
{
    thread *first = plain_thread("MDEV_CREATE", 8, idle);
    thread *second = plain_thread("MDEV_DESTROY", 8, idle);
    thread *other = plain_thread("routing", 39, idle);
    EXPECT_EQ(thread::find(8), first);
    EXPECT_EQ(thread::find(7), nullptr);

    std::vector<thread *> seen;
    // The walk takes a plain function pointer, so the lambda captures nothing and reaches its
    // results through ctxt.
    thread::walk([](thread *thr, void *ctxt) {
        auto *out = static_cast<std::vector<thread *> *>(ctxt);
        out->push_back(thr);
        // The first thread makes the size 1 and the walk goes on; the second makes it 2 and ends
        // it, so the thread with id 39 is not visited.
        return thr->thread_id() == 8 && out->size() == 2;
    }, &seen);
    EXPECT_EQ(seen, (std::vector<thread *>{first, second}));
    for (thread *thr : {first, second, other}) {
        thread::destroy(thr);
    }
}

// A walk's callback that destroys a thread the walk has yet to reach (as
// waiting for a thread whose exit destroys its workers does) is not called
// with it.
TEST_F(ThreadTest, WalkSkipsAThreadDestroyedOnTheWay)
{
    // Created first because the walk goes from oldest to newest: the manager's turn must come
    // while the worker is still ahead.
    thread *manager = plain_thread("rareva", 36, idle);
    thread *worker = plain_thread("MDEV_CREATE", 8, idle);
    struct walk_s {
        thread *worker;
        std::vector<uint32_t> ids;
    } walk = {worker, {}};
    thread::walk([](thread *thr, void *ctxt) {
        auto *w = static_cast<walk_s *>(ctxt);
        w->ids.push_back(thr->thread_id());
        if (thr->thread_id() == 36) {
            thread::destroy(w->worker);
        }
        // The walk is never asked to stop, so a missing id 8 can only mean that the worker was
        // skipped.
        return false;
    }, &walk);
    EXPECT_EQ(walk.ids, std::vector<uint32_t>{36});
    thread::destroy(manager);
}

// Each thread has its own queue, reached through find as senders do.
TEST_F(ThreadTest, EachThreadOwnsItsEventQueue)
{
    thread *worker = plain_thread("worker", 43, idle);
    thread *api = plain_thread("api", 34, idle);
    // Only the address travels through the queue; the value is not used.
    int event = 0;
    sdk::lib::lfq *q = thread::find(43)->event_queue();
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->capacity(), thread::k_event_queue_depth);
    EXPECT_TRUE(q->enqueue(&event));
    // The other thread's queue stays empty, which shows that the two do not share one.
    EXPECT_EQ(api->event_queue()->dequeue(), nullptr);
    EXPECT_EQ(worker->event_queue()->dequeue(), &event);
    EXPECT_EQ(worker->event_queue()->dequeue(), nullptr);
    thread::destroy(worker);
    thread::destroy(api);
}

// A CPU mask of CPUs this process may not use, or 0 when it may use all
// of the first 64.
uint64_t
unusable_cpus (void)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof(set), &set);
    // Searches downwards and gives a mask with the single highest CPU that is not allowed: with
    // only CPUs 0 to 7 allowed, that is bit 63.
    for (int cpu = 63; cpu >= 0; cpu--) {
        if (!CPU_ISSET(cpu, &set)) {
            return 1ull << cpu;
        }
    }
    return 0;
}

TEST_F(ThreadTest, FactoryRefusesWhatThePlatformWouldNot)
{
    const uint32_t prio = sched_get_priority_max(SCHED_OTHER);
    // Each case spoils one argument and keeps the others valid, so a refusal can be put down to
    // that argument. The role is a plain number here so that the table can hold one that the enum
    // lacks.
    struct case_s {
        const char *what;
        const char *name;
        uint32_t role;
        uint64_t mask;
        sdk::lib::thread_entry_func_t entry;
        uint32_t prio;
        int policy;
    } const cases[] = {
        {"no name", nullptr, 0, 0, idle, prio, SCHED_OTHER},
        {"empty name", "", 0, 0, idle, prio, SCHED_OTHER},
        {"name too long", "a-thread-name-longer-than-thirty-one", 0, 0, idle,
         prio, SCHED_OTHER},
        {"no entry", "t", 0, 0, nullptr, prio, SCHED_OTHER},
        {"unknown role", "t", 7, 0, idle, prio, SCHED_OTHER},
        {"unknown policy", "t", 0, 0, idle, prio, 99},
        {"priority above the policy's", "t", 0, 0, idle, prio + 1,
         SCHED_OTHER},
        {"priority below the policy's", "t", 0, 0, idle,
         static_cast<uint32_t>(sched_get_priority_min(SCHED_FIFO) - 1),
         SCHED_FIFO},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(thread::factory(c.name, 1,
                                  static_cast<sdk::lib::thread_role_t>(c.role),
                                  c.mask, c.entry, c.prio, c.policy, 0),
                  nullptr)
            << c.what;
    }
    // Skipped where the process may use all of the first 64 CPUs, as no mask could then be
    // refused.
    if (const uint64_t mask = unusable_cpus()) {
        EXPECT_EQ(thread::factory("t", 1, sdk::lib::THREAD_ROLE_DATA, mask,
                                  idle, prio, SCHED_OTHER, 0),
                  nullptr);
    }
    // All the attempts used id 1, so finding nothing shows that a refused thread is not left in
    // the registry.
    EXPECT_EQ(thread::find(1), nullptr);
}

TEST_F(ThreadTest, InjectedFailuresHappenOnceThenTheCallsWork)
{
    callrecord::fail_next("thread::factory", 1);
    EXPECT_EQ(plain_thread("t", 2, idle), nullptr);
    thread *thr = plain_thread("t", 2, idle);
    ASSERT_NE(thr, nullptr);

    callrecord::fail_next("thread::start", sdk::SDK_RET_OOM);
    // The injected code comes back as the result of start.
    EXPECT_EQ(thr->start(nullptr), sdk::SDK_RET_OOM);
    EXPECT_FALSE(thr->is_running());
    // The failed attempt does not use up the object's single start.
    EXPECT_EQ(thr->start(nullptr), sdk::SDK_RET_OK);
    EXPECT_EQ(thr->wait(), sdk::SDK_RET_OK);
    thread::destroy(thr);
}

}    // namespace
