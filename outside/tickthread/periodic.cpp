#include "sdk/lib/periodic/periodic.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/periodic/test_clock.hpp"

namespace sdk::lib {

namespace {

struct timer_s {
    uint32_t id;
    uint64_t period_ms;
    void *ctxt;
    timer_callback_t cb;
    bool periodic;
    uint64_t due_ms;
};

struct state_s {
    std::mutex lock;
    std::condition_variable work_cv;    // wakes the timer thread
    std::condition_variable idle_cv;    // a callback ended, or caught up
    std::thread runner;
    bool running = false;
    bool stopping = false;
    bool caught_up = true;
    bool test_clock = false;
    uint64_t test_now_ms = 0;
    std::vector<timer_s *> timers;    // in the order they were scheduled
    timer_s *firing = nullptr;
    std::thread::id runner_id;
};

// Never destroyed: the timer thread may outlive static destructors.
state_s &
state (void)
{
    static state_s *s = new state_s;
    return *s;
}

uint64_t
now_locked (const state_s &s)
{
    if (s.test_clock) {
        return s.test_now_ms;
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(
               steady_clock::now().time_since_epoch()).count();
}

// The live timer due first; the earlier scheduled on a tie.
timer_s *
earliest (const state_s &s)
{
    timer_s *first = nullptr;
    for (timer_s *t : s.timers) {
        if (!first || t->due_ms < first->due_ms) {
            first = t;
        }
    }
    return first;
}

bool
forget (state_s &s, timer_s *t)
{
    auto it = std::find(s.timers.begin(), s.timers.end(), t);
    if (it == s.timers.end()) {
        return false;
    }
    s.timers.erase(it);
    return true;
}

void
run_timers (void)
{
    auto &s = state();
    std::unique_lock<std::mutex> lk(s.lock);
    while (!s.stopping) {
        timer_s *t = earliest(s);
        if (t && t->due_ms <= now_locked(s)) {
            if (t->periodic) {
                t->due_ms += t->period_ms;
            } else {
                forget(s, t);
            }
            s.firing = t;
            lk.unlock();
            t->cb(t, t->id, t->ctxt);
            lk.lock();
            s.firing = nullptr;
            // A one-shot timer, or one deleted by its own callback, is no
            // longer in the list and is freed here.
            if (std::find(s.timers.begin(), s.timers.end(), t) ==
                s.timers.end()) {
                delete t;
            }
            s.idle_cv.notify_all();
            continue;
        }
        s.caught_up = true;
        s.idle_cv.notify_all();
        if (t && !s.test_clock) {
            s.work_cv.wait_for(lk, std::chrono::milliseconds(
                                       t->due_ms - now_locked(s)));
        } else {
            s.work_cv.wait(lk);
        }
    }
}

sdk_ret_t
start_locked (state_s &s)
{
    if (!s.running) {
        s.running = true;
        s.runner = std::thread(run_timers);
        s.runner_id = s.runner.get_id();
    }
    return SDK_RET_OK;
}

}    // namespace

sdk_ret_t
periodic_thread_start (void)
{
    auto &s = state();
    return callrecord::serve("periodic_thread_start", "", [&] {
        std::lock_guard<std::mutex> lk(s.lock);
        return start_locked(s);
    });
}

bool
periodic_thread_is_running (void)
{
    auto &s = state();
    std::lock_guard<std::mutex> lk(s.lock);
    return s.running;
}

void
periodic_thread_stop (void)
{
    auto &s = state();
    std::unique_lock<std::mutex> lk(s.lock);
    if (!s.running) {
        return;
    }
    s.stopping = true;
    s.work_cv.notify_all();
    lk.unlock();
    s.runner.join();
    lk.lock();
    for (timer_s *t : s.timers) {
        delete t;
    }
    s.timers.clear();
    s.running = false;
    s.stopping = false;
    s.caught_up = true;
    callrecord::record("periodic_thread_stop", "", 0);
}

void *
timer_schedule (uint32_t timer_id, uint64_t timeout_ms, void *ctxt,
                timer_callback_t cb, bool periodic)
{
    auto &s = state();
    const std::string args = "id=" + std::to_string(timer_id) +
                             " timeout=" + std::to_string(timeout_ms) +
                             " periodic=" + std::to_string(periodic);
    int64_t injected = 0;
    timer_s *t = nullptr;
    if (!callrecord::take_failure("timer_schedule", &injected) &&
        timeout_ms > 0 && cb) {
        std::lock_guard<std::mutex> lk(s.lock);
        start_locked(s);
        t = new timer_s{timer_id, timeout_ms, ctxt, cb, periodic,
                        now_locked(s) + timeout_ms};
        s.timers.push_back(t);
        s.work_cv.notify_all();
    }
    callrecord::record("timer_schedule", args, t ? 0 : 1);
    return t;
}

void *
timer_delete (void *timer)
{
    auto &s = state();
    auto *t = static_cast<timer_s *>(timer);
    void *ctxt = nullptr;
    std::string args = "unknown";
    {
        std::unique_lock<std::mutex> lk(s.lock);
        // Only a handle in the list is read: any other may be gone.
        if (forget(s, t)) {
            args = "id=" + std::to_string(t->id);
            ctxt = t->ctxt;
            if (s.firing != t) {
                delete t;    // else the timer thread frees it after firing
            }
            s.work_cv.notify_all();
        }
        // The caller may free the context next, so a callback of this
        // timer that runs on another thread (a one-shot's last one too)
        // ends first.
        if (std::this_thread::get_id() != s.runner_id) {
            s.idle_cv.wait(lk, [&s, t] { return s.firing != t; });
        }
    }
    callrecord::record("timer_delete", args, ctxt ? 0 : 1);
    return ctxt;
}

namespace timer_test {

namespace {

bool
switch_clock (bool test_clock)
{
    auto &s = state();
    std::lock_guard<std::mutex> lk(s.lock);
    if (!s.timers.empty()) {
        return false;
    }
    s.test_clock = test_clock;
    s.test_now_ms = 0;
    s.work_cv.notify_all();
    return true;
}

// Sets the test clock and waits for the timer thread to fire what is due.
void
move_to (state_s &s, std::unique_lock<std::mutex> &lk, uint64_t now)
{
    s.test_now_ms = now;
    if (!s.running) {
        return;
    }
    s.caught_up = false;
    s.work_cv.notify_all();
    s.idle_cv.wait(lk, [&s] { return s.caught_up; });
}

}    // namespace

bool
use_test_clock (void)
{
    return switch_clock(true);
}

bool
use_real_clock (void)
{
    return switch_clock(false);
}

void
advance_ms (uint64_t ms)
{
    auto &s = state();
    std::unique_lock<std::mutex> lk(s.lock);
    const uint64_t target = s.test_now_ms + ms;
    // Step through each due time so that a callback reads the time it was
    // due at.
    for (timer_s *t = earliest(s); t && t->due_ms <= target;
         t = earliest(s)) {
        move_to(s, lk, std::max(t->due_ms, s.test_now_ms));
    }
    move_to(s, lk, target);
}

uint64_t
now_ms (void)
{
    auto &s = state();
    std::lock_guard<std::mutex> lk(s.lock);
    return now_locked(s);
}

}    // namespace timer_test

}    // namespace sdk::lib
