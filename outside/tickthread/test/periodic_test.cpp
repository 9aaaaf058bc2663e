/*
 * Drives the platform timers and checks when, how often and in which order their callbacks fire.
 * The fixture stops the timer thread and puts the timers on a test clock at 0. A test then
 * schedules timers with a context from its own scope, advances the clock, and reads what the
 * callbacks left in that context. Advancing returns only after the due callbacks have ended on the
 * timer thread, so results can be checked without sleeping. The last test runs on the real clock
 * and waits on a condition variable instead.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/periodic/periodic.hpp"
#include "sdk/lib/periodic/test_clock.hpp"

namespace {

namespace tt = sdk::lib::timer_test;

// What a callback saw each time it fired.
struct fire_s {
    uint32_t id;
    uint64_t at_ms;
    void *timer;
};

struct fires_s {
    std::mutex lock;
    std::condition_variable cv;
    std::vector<fire_s> seen;

    // Returns a copy, so a test can walk the fires without holding the lock that the callback
    // needs.
    std::vector<fire_s>
    get (void)
    {
        std::lock_guard<std::mutex> lk(lock);
        return seen;
    }
};

// Takes the fires lock and then, through now_ms, the timers' lock. A test that held the fires lock
// while advancing the clock would hang, since the advance waits for this callback.
void
record_fire (void *timer, uint32_t timer_id, void *ctxt)
{
    auto *fires = static_cast<fires_s *>(ctxt);
    std::lock_guard<std::mutex> lk(fires->lock);
    fires->seen.push_back({timer_id, tt::now_ms(), timer});
    fires->cv.notify_all();
}

std::vector<uint64_t>
times (const std::vector<fire_s> &fires)
{
    std::vector<uint64_t> out;
    for (const auto &f : fires) {
        out.push_back(f.at_ms);
    }
    return out;
}

class TimerTest : public ::testing::Test {
protected:
    void
    SetUp() override
    {
        callrecord::reset();
        callrecord::log_start();
        // Switching clocks is refused while timers are scheduled, and stopping drops them.
        sdk::lib::periodic_thread_stop();
        ASSERT_TRUE(tt::use_test_clock());
    }
    void
    TearDown() override
    {
        sdk::lib::periodic_thread_stop();
        tt::use_real_clock();
        callrecord::reset();
    }
};

TEST_F(TimerTest, A5000msPeriodicTimerFiresTwiceIn10sAndNeverEarly)
{
    // However the clock moves, the timer fires at 5000 and 10000 only.
    const std::vector<std::vector<uint64_t>> step_plans = {
        {4999, 1, 4999, 1},
        {10000},
        {2500, 2500, 2500, 2500},
        {1, 5000, 4998, 1},
    };
    for (const auto &steps : step_plans) {
        // Each plan needs the clock back at 0, because the count below divides the absolute time
        // by 5000.
        sdk::lib::periodic_thread_stop();
        ASSERT_TRUE(tt::use_test_clock());
        fires_s fires;
        void *timer =
            sdk::lib::timer_schedule(12, 5000, &fires, record_fire, true);
        ASSERT_NE(timer, nullptr);
        for (uint64_t step : steps) {
            tt::advance_ms(step);
            // Whole division gives the fires due so far: the last plan reaches 1, 5001, 9999 and
            // 10000 ms, so 0, 1, 1 and 2. The step to 5001 still records 5000, because the clock
            // halts at each due time.
            EXPECT_EQ(fires.get().size(), tt::now_ms() / 5000)
                << "at " << tt::now_ms() << " ms";
        }
        const auto seen = fires.get();
        EXPECT_EQ(times(seen), (std::vector<uint64_t>{5000, 10000}));
        for (const auto &f : seen) {
            EXPECT_EQ(f.id, 12u);
            EXPECT_EQ(f.timer, timer);
        }
        EXPECT_EQ(sdk::lib::timer_delete(timer), &fires);
    }
}

TEST_F(TimerTest, AOneShotTimerFiresOnceAndIsThenNoTimer)
{
    fires_s fires;
    void *timer = sdk::lib::timer_schedule(3, 100, &fires, record_fire, false);
    ASSERT_NE(timer, nullptr);
    tt::advance_ms(99);
    EXPECT_TRUE(fires.get().empty());
    tt::advance_ms(1000);
    EXPECT_EQ(times(fires.get()), (std::vector<uint64_t>{100}));
    // A one-shot timer leaves the list before its callback runs, so the old handle is only
    // compared, not read.
    EXPECT_EQ(sdk::lib::timer_delete(timer), nullptr);
}

TEST_F(TimerTest, TimersFireInDueOrderAndADeletedOneFiresNoMore)
{
    fires_s fires;
    void *slow = sdk::lib::timer_schedule(1, 300, &fires, record_fire, true);
    void *fast = sdk::lib::timer_schedule(2, 200, &fires, record_fire, true);
    tt::advance_ms(600);
    std::vector<uint32_t> ids;
    for (const auto &f : fires.get()) {
        ids.push_back(f.id);
    }
    // At 600 both are due; the one scheduled first fires first.
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 1, 2, 1, 2}));

    EXPECT_EQ(sdk::lib::timer_delete(fast), &fires);
    EXPECT_EQ(sdk::lib::timer_delete(fast), nullptr);
    // Only the slow timer is left. It fires at 900 and 1200, which brings the five earlier fires
    // to seven.
    tt::advance_ms(600);
    EXPECT_EQ(times(fires.get()).back(), 1200u);
    EXPECT_EQ(fires.get().size(), 7u);
    EXPECT_EQ(sdk::lib::timer_delete(slow), &fires);
}

struct self_deleting_s {
    int fired = 0;
    void *deleted_ctxt = nullptr;
};

// Deleting from inside the callback must not wait for the callback to end, or the timer thread
// would wait for itself. The timer leaves the list at once and is freed after this returns.
void
delete_self_on_second (void *timer, uint32_t, void *ctxt)
{
    auto *state = static_cast<self_deleting_s *>(ctxt);
    if (++state->fired == 2) {
        state->deleted_ctxt = sdk::lib::timer_delete(timer);
    }
}

TEST_F(TimerTest, ACallbackCanDeleteItsOwnTimer)
{
    self_deleting_s state;
    ASSERT_NE(sdk::lib::timer_schedule(4, 10, &state, delete_self_on_second,
                                       true),
              nullptr);
    // Time enough for ten fires, but the timer deletes itself at 20 ms.
    tt::advance_ms(100);
    EXPECT_EQ(state.fired, 2);
    EXPECT_EQ(state.deleted_ctxt, &state);
}

// A gate a callback waits at until the test opens it.
struct gate_s {
    std::mutex lock;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
};

// A context that its callback reads after waiting at the gate.
struct gated_ctxt_s {
    gate_s *gate;
    int uses;
};

void
gated_use (void *, uint32_t, void *ctxt)
{
    auto *c = static_cast<gated_ctxt_s *>(ctxt);
    {
        std::unique_lock<std::mutex> lk(c->gate->lock);
        c->gate->entered = true;
        c->gate->cv.notify_all();
        c->gate->cv.wait(lk, [c] { return c->gate->open; });
    }
    // Touches the context after the gate opens, so a delete that returned early would leave this
    // writing to freed memory.
    c->uses++;
}

TEST_F(TimerTest, DeleteWaitsForARunningCallbackBeforeTheContextIsFreed)
{
    gate_s gate;
    void *timer = sdk::lib::timer_schedule(6, 10, new gated_ctxt_s{&gate, 0},
                                           gated_use, true);
    // Advancing blocks until the callback ends, and the callback waits at the gate, so it needs a
    // thread of its own.
    std::thread clock([] { tt::advance_ms(10); });
    bool entered = false;
    {
        std::unique_lock<std::mutex> lk(gate.lock);
        entered = gate.cv.wait_for(lk, std::chrono::seconds(10), [&gate] { return gate.entered; });
    }
    if (!entered) {
        clock.join();
        delete static_cast<gated_ctxt_s *>(sdk::lib::timer_delete(timer));
        FAIL() << "the timer's callback never ran";
    }
    std::atomic<bool> deleting{false};
    std::thread owner([&] {
        deleting = true;
        // As an owner does: the context goes once the timer is deleted.
        delete static_cast<gated_ctxt_s *>(sdk::lib::timer_delete(timer));
    });
    while (!deleting) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 1000; i++) {
        std::this_thread::yield();    // give a wrong delete time to return
    }
    {
        std::lock_guard<std::mutex> lk(gate.lock);
        gate.open = true;
        gate.cv.notify_all();
    }
    owner.join();
    clock.join();
}

TEST_F(TimerTest, ScheduleRefusesNoTimeoutOrCallbackAndAnInjectedFailure)
{
    fires_s fires;
    EXPECT_EQ(sdk::lib::timer_schedule(5, 0, &fires, record_fire, true),
              nullptr);
    EXPECT_EQ(sdk::lib::timer_schedule(5, 10, &fires, nullptr, true), nullptr);
    // Armed only now because timer_schedule asks for an injected failure before it checks its
    // arguments, so the two refused calls above would have asked first.
    callrecord::fail_next("timer_schedule", 1);
    EXPECT_EQ(sdk::lib::timer_schedule(5, 10, &fires, record_fire, true),
              nullptr);
    void *timer = sdk::lib::timer_schedule(5, 10, &fires, record_fire, true);
    EXPECT_NE(timer, nullptr);
    EXPECT_FALSE(tt::use_real_clock());    // not while a timer is scheduled
    sdk::lib::timer_delete(timer);

    // Refused calls are logged too: entry 2 is the injected failure, entry 3 the timer that was
    // scheduled.
    const auto log = callrecord::calls("timer_schedule");
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].args, "id=5 timeout=10 periodic=1");
    EXPECT_EQ(log[3].result, 0);
    EXPECT_EQ(log[2].result, 1);
}

TEST_F(TimerTest, OnTheRealClockATimerFiresOnTheTimerThread)
{
    sdk::lib::periodic_thread_stop();
    ASSERT_TRUE(tt::use_real_clock());
    EXPECT_EQ(sdk::lib::periodic_thread_start(), sdk::SDK_RET_OK);
    EXPECT_TRUE(sdk::lib::periodic_thread_is_running());
    fires_s fires;
    // Read before scheduling, so the due time is at least start + 5.
    const uint64_t start = tt::now_ms();
    void *timer = sdk::lib::timer_schedule(11, 5, &fires, record_fire, false);
    std::unique_lock<std::mutex> lk(fires.lock);
    const bool fired =
        fires.cv.wait_for(lk, std::chrono::seconds(10), [&fires] { return !fires.seen.empty(); });
    // Deleting waits for a running callback, which may itself be waiting for this lock.
    lk.unlock();
    EXPECT_EQ(sdk::lib::timer_delete(timer), nullptr);
    ASSERT_TRUE(fired) << "the timer never fired";
    EXPECT_GE(fires.seen[0].at_ms, start + 5);
}

}    // namespace
