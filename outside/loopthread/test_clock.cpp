/*
 * Holds the test clock, one for the whole process, and makes running event threads catch up with
 * it. advance_ms moves the time first, then asks the threads one after another for a pass and
 * waits for each.
 */
#include "sdk/lib/event_thread/test_clock.hpp"

#include <atomic>
#include <vector>

#include "sdk/lib/event_thread/event_thread.hpp"
#include "test_clock_state.hpp"

namespace sdk::event_thread {

namespace timer_test {

namespace {

std::atomic<bool> g_test_clock{false};
std::atomic<uint64_t> g_test_now_ms{0};

bool
collect_running (sdk::lib::thread *thr, void *ctxt)
{
    auto *thr_ev = dynamic_cast<event_thread *>(thr);
    if (thr_ev && thr_ev->is_running()) {
        static_cast<std::vector<event_thread *> *>(ctxt)->push_back(thr_ev);
    }
    return false;
}

}    // namespace

bool
test_clock_on (void)
{
    return g_test_clock;
}

double
test_now (void)
{
    return static_cast<double>(g_test_now_ms.load()) / 1000.0;
}

void
use_test_clock (void)
{
    // Zeroed before the clock is switched on, so a timer started in between cannot take an old
    // time.
    g_test_now_ms = 0;
    g_test_clock = true;
}

void
use_real_clock (void)
{
    g_test_clock = false;
}

void
advance_ms (uint64_t ms)
{
    g_test_now_ms += ms;
    std::vector<event_thread *> threads;
    sdk::lib::thread::walk(collect_running, &threads);
    for (event_thread *thr : threads) {
        thr->tick_test_clock_();
    }
}

}    // namespace timer_test

void
event_thread::tick_test_clock_ (void)
{
    std::unique_lock<std::mutex> lk(msg_lock_);
    if (loop_ended_) {
        return;
    }
    const uint64_t ticket = ++test_ticks_asked_;
    ev_async_send(loop_, &wake_);
    // The wait gives up msg_lock_, which the loop needs to report the tick. One pass may serve
    // several tickets, hence >=.
    test_tick_cv_.wait(lk, [this, ticket] {
        return loop_ended_ || test_ticks_done_ >= ticket;
    });
}

}    // namespace sdk::event_thread
