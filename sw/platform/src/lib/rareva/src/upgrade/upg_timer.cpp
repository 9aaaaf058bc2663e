// The upgrade stages' timers on the device manager's loop, or on the test
// clock: there a timer is a due time that advance_ms reaches.
#include "rareva/upg_timer.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace rareva::upg {

struct test_clock_access {
    static bool on_clock;
    static uint64_t now_ms;
    static std::vector<stage_timer *> timers;    // running on the test clock

    static void add(stage_timer *t) { timers.push_back(t); }
    static void remove(stage_timer *t)
    {
        timers.erase(std::remove(timers.begin(), timers.end(), t), timers.end());
    }
    // The running timer due first, by the limit; null when none is.
    static stage_timer *next_due(uint64_t limit)
    {
        stage_timer *first = nullptr;
        for (stage_timer *t : timers) {
            if (t->due_ms_ <= limit && (first == nullptr || t->due_ms_ < first->due_ms_)) {
                first = t;
            }
        }
        return first;
    }
    static void fire(stage_timer *t)
    {
        now_ms = t->due_ms_;
        // The next tick is due before this one runs: a tick that restarts
        // its timer makes it due now again. A period below the clock's step
        // would never let the clock move on.
        t->due_ms_ += std::max<uint64_t>(t->period_ms_, 1);
        t->tick_(t->ctx_);
    }
};

bool test_clock_access::on_clock = false;
uint64_t test_clock_access::now_ms = 0;
std::vector<stage_timer *> test_clock_access::timers;

stage_timer::~stage_timer()
{
    stop();
}

void
stage_timer::start (struct ev_loop *loop, double period_s, tick_fn_t tick, void *ctx)
{
    stop();
    tick_ = tick;
    ctx_ = ctx;
    loop_ = loop;
    running_ = true;
    on_test_clock_ = test_clock_access::on_clock;
    if (on_test_clock_) {
        period_ms_ = uint64_t(std::llround(period_s * 1000.0));
        due_ms_ = test_clock_access::now_ms;
        test_clock_access::add(this);
        return;
    }
    ev_timer_init(&watcher_, ev_tick, 0.0, period_s);
    watcher_.data = this;
    ev_timer_start(loop_, &watcher_);
}

void
stage_timer::stop (void)
{
    if (!running_) {
        return;
    }
    running_ = false;
    if (on_test_clock_) {
        test_clock_access::remove(this);
    } else {
        ev_timer_stop(loop_, &watcher_);
    }
}

void
stage_timer::ev_tick (struct ev_loop *, ev_timer *w, int)
{
    auto *self = static_cast<stage_timer *>(w->data);
    self->tick_(self->ctx_);
}

namespace timer_test {

void
use_test_clock (void)
{
    test_clock_access::now_ms = 0;
    test_clock_access::on_clock = true;
}

void
use_real_clock (void)
{
    test_clock_access::on_clock = false;
    while (!test_clock_access::timers.empty()) {
        test_clock_access::timers.back()->stop();
    }
}

void
advance_ms (uint64_t ms)
{
    const uint64_t until = test_clock_access::now_ms + ms;
    while (stage_timer *t = test_clock_access::next_due(until)) {
        test_clock_access::fire(t);
    }
    test_clock_access::now_ms = until;
}

}    // namespace timer_test

}    // namespace rareva::upg
