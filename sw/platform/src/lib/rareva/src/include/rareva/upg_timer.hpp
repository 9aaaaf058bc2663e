// The timers of the upgrade stages: repeating libev timers on the device
// manager's loop whose first tick comes on the loop's next turn, and a clock
// of their own that tests move instead of waiting.
#pragma once

#include <ev.h>

#include <cstdint>

namespace rareva::upg {

class stage_timer {
public:
    using tick_fn_t = void (*)(void *ctx);

    stage_timer() = default;
    stage_timer(const stage_timer &) = delete;
    stage_timer &operator=(const stage_timer &) = delete;
    ~stage_timer();

    // Starts afresh, also when running: tick(ctx) once at once, then every
    // period_s seconds until stop.
    void start(struct ev_loop *loop, double period_s, tick_fn_t tick, void *ctx);
    void stop(void);
    bool running(void) const { return running_; }

private:
    friend struct test_clock_access;
    static void ev_tick(struct ev_loop *loop, ev_timer *w, int revents);

    ev_timer watcher_{};
    struct ev_loop *loop_ = nullptr;
    tick_fn_t tick_ = nullptr;
    void *ctx_ = nullptr;
    bool running_ = false;
    bool on_test_clock_ = false;
    uint64_t period_ms_ = 0;
    uint64_t due_ms_ = 0;
};

namespace timer_test {

// Timers started from now on run on a test clock that starts at 0 and moves
// only by advance_ms; timers already started keep the real clock.
void use_test_clock(void);
// Timers started from now on run on the real clock; those on the test
// clock stop.
void use_real_clock(void);
// Moves the test clock and fires, on the calling thread and in time order,
// every tick due by the new time; 0 fires the ticks due now.
void advance_ms(uint64_t ms);

}    // namespace timer_test

}    // namespace rareva::upg
