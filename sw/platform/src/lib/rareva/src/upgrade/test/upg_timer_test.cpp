// The upgrade stages' timers: the first tick on the loop's next turn, a
// restart of a running timer, and the test clock's order of ticks.
#include <gtest/gtest.h>

#include <string>

#include "rareva/upg_timer.hpp"

namespace {

using rareva::upg::stage_timer;
namespace timer_test = rareva::upg::timer_test;

struct tick_log {
    std::string ticks;
    stage_timer *restart = nullptr;    // restarted by tick 'b'
    struct ev_loop *loop = nullptr;
};

void
tick_a (void *ctx)
{
    static_cast<tick_log *>(ctx)->ticks += 'a';
}

void
tick_b (void *ctx)
{
    auto *log = static_cast<tick_log *>(ctx);
    log->ticks += 'b';
    if (log->restart != nullptr) {
        log->restart->start(log->loop, 0.5, tick_a, ctx);
        log->restart = nullptr;
    }
}

TEST(UpgTimer, FirstTickOnTheLoopsNextTurnAndRestartWhileRunning)
{
    struct ev_loop *loop = ev_loop_new(0);
    tick_log log;
    stage_timer timer;
    timer.start(loop, 60.0, tick_a, &log);
    EXPECT_EQ(log.ticks, "");
    ev_run(loop, EVRUN_NOWAIT);
    EXPECT_EQ(log.ticks, "a");
    ev_run(loop, EVRUN_NOWAIT);
    EXPECT_EQ(log.ticks, "a") << "the next one is a minute away";
    timer.start(loop, 60.0, tick_a, &log);
    ev_run(loop, EVRUN_NOWAIT);
    EXPECT_EQ(log.ticks, "aa");
    timer.stop();
    EXPECT_FALSE(timer.running());
    timer.stop();
    ev_loop_destroy(loop);
}

TEST(UpgTimer, TestClockFiresInTimeOrderAndFollowsRestarts)
{
    timer_test::use_test_clock();
    tick_log log;
    stage_timer a, b;
    a.start(nullptr, 0.3, tick_a, &log);
    b.start(nullptr, 0.2, tick_b, &log);
    timer_test::advance_ms(0);
    EXPECT_EQ(log.ticks, "ab");
    timer_test::advance_ms(600);    // b at 200, a at 300, b at 400, a and b at 600
    EXPECT_EQ(log.ticks, "abbabab");
    log.ticks.clear();
    log.restart = &a;    // b's tick at 800 restarts a: due at once, then every 500
    timer_test::advance_ms(200);
    EXPECT_EQ(log.ticks, "ba");
    log.ticks.clear();
    timer_test::advance_ms(600);    // b at 1000 and 1200, a at 1300, b at 1400
    EXPECT_EQ(log.ticks, "bbab");
    timer_test::use_real_clock();
    EXPECT_FALSE(a.running());
    EXPECT_FALSE(b.running());
}

}    // namespace
