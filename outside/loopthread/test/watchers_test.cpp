/*
 * Tests timers, prepare watchers and I/O watchers on a real event thread. They are started and
 * stopped through on_thread, since the calls are refused elsewhere, and their callbacks report
 * through a tally that the test thread reads or waits on. Timer tests either advance the test
 * clock, where advance_ms returns only after the due callbacks have run and counts can be checked
 * at once, or use the real clock and wait for a count. Watchers live on the test's stack, so the
 * repeating ones are stopped before the test returns.
 */
#include <fcntl.h>
#include <unistd.h>

#include <vector>

#include "loop_fixture.hpp"
#include "sdk/lib/event_thread/test_clock.hpp"

namespace loop_test {
namespace {

namespace et = sdk::event_thread;

// A timer that counts its runs and notes the thread it ran on.
struct counted_timer_s {
    et::timer_t timer;
    tally fired;
    pthread_t where = {};
};

void
count_timer (et::timer_t *timer)
{
    auto *t = static_cast<counted_timer_s *>(timer->ctx);
    t->where = pthread_self();
    // Comes last: the tally's lock makes `where` visible to a test that has seen the count.
    t->fired.bump();
}

class WatchersTest : public LoopTest {
protected:
    void TearDown() override
    {
        // The thread is ended first and the clock switched back after it, so the next test starts
        // its timers on the real clock.
        LoopTest::TearDown();
        et::timer_test::use_real_clock();
    }
    // Inits and starts the timer on the thread.
    void start_timer(counted_timer_s *t, double after, double repeat)
    {
        on_thread([t, after, repeat] {
            et::timer_init(&t->timer, count_timer, after, repeat);
            // Set after timer_init, which clears the whole struct, and before the start, so the
            // callback never finds it null.
            t->timer.ctx = t;
            et::timer_start(&t->timer);
        });
    }
};

// The heartbeat's pattern: first after 10 s, then every second.
TEST_F(WatchersTest, TimerFollowsTheTestClock)
{
    et::timer_test::use_test_clock();
    started();
    counted_timer_s hb;
    start_timer(&hb, 10.0, 1.0);
    // The timer is due at 10 s. The steps bring the clock to 9.999 (no run), 10.000 (first run,
    // next due at 11), 10.999 (none), 11.000 (second run) and 14.000, where the expiries at 12, 13
    // and 14 all run and make five.
    const struct {
        uint64_t advance_ms;
        uint32_t fired;
    } steps[] = {{9999, 0}, {1, 1}, {999, 1}, {1, 2}, {3000, 5}};
    for (const auto &step : steps) {
        et::timer_test::advance_ms(step.advance_ms);
        EXPECT_EQ(hb.fired.count(), step.fired) << "after +" << step.advance_ms;
    }
    EXPECT_TRUE(pthread_equal(hb.where, thr_->pthread_id()));

    on_thread([&hb] { et::timer_stop(&hb.timer); });
    et::timer_test::advance_ms(5000);
    EXPECT_EQ(hb.fired.count(), 5u);
}

TEST_F(WatchersTest, OneShotTimersFireOnceInTimeOrder)
{
    et::timer_test::use_test_clock();
    started();
    std::vector<int> order;
    struct ordered_s {
        et::timer_t timer;
        std::vector<int> *order;
        int n;
    } timers[] = {{{}, &order, 3}, {{}, &order, 1}, {{}, &order, 2}};
    on_thread([&timers] {
        for (auto &t : timers) {
            et::timer_init(&t.timer, [](et::timer_t *timer) {
                auto *o = static_cast<ordered_s *>(timer->ctx);
                o->order->push_back(o->n);
            }, 0.1 * t.n, 0);
            t.timer.ctx = &t;
            et::timer_start(&t.timer);
        }
    });
    // Started in the order 3, 1, 2 with expiries at 0.3, 0.1 and 0.2 s, they are all due in this
    // one step and must run by expiry. The second step shows that none runs again.
    et::timer_test::advance_ms(1000);
    et::timer_test::advance_ms(1000);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(WatchersTest, TimerOnTheRealClockRunsOnTheLoop)
{
    started();
    counted_timer_s t;
    start_timer(&t, 0.001, 0.001);
    ASSERT_TRUE(t.fired.reaches(3));
    EXPECT_TRUE(pthread_equal(t.where, thr_->pthread_id()));
    on_thread([&t] { et::timer_stop(&t.timer); });
}

TEST_F(WatchersTest, WatchersStartAndStopOnlyOnTheirThread)
{
    started();
    counted_timer_s t;
    // Allowed off the thread, because init only fills in the struct and touches no loop.
    et::timer_init(&t.timer, count_timer, 0.001, 0.001);
    t.timer.ctx = &t;
    callrecord::log_start();
    et::timer_start(&t.timer);    // not an event thread
    EXPECT_EQ(t.timer.thread, nullptr);
    start_timer(&t, 0.001, 0.001);
    et::timer_stop(&t.timer);     // not the timer's thread
    EXPECT_EQ(t.timer.thread, thr_);
    const auto refusals = callrecord::calls();
    ASSERT_EQ(refusals.size(), 3u);    // start, stop, and the job's send
    EXPECT_EQ(refusals[0].name, "timer_start");
    EXPECT_EQ(refusals[0].result, sdk::SDK_RET_INVALID_OP);
    // Entry 1 is the send made by start_timer, between the two refusals.
    EXPECT_EQ(refusals[2].name, "timer_stop");
    on_thread([&t] { et::timer_stop(&t.timer); });
}

struct counted_prepare_s {
    et::prepare_t prepare;
    tally ran;
};

TEST_F(WatchersTest, PrepareRunsBeforeTheLoopWaits)
{
    started();
    counted_prepare_s p;
    on_thread([&p] {
        et::prepare_init(&p.prepare, [](et::prepare_t *prepare) {
            static_cast<counted_prepare_s *>(prepare->ctx)->ran.bump();
        });
        p.prepare.ctx = &p;
        et::prepare_start(&p.prepare);
    });
    on_thread([] {});    // the loop waited again in between
    ASSERT_TRUE(p.ran.reaches(1));
    on_thread([&p] { et::prepare_stop(&p.prepare); });
    // Read after the stop has run on the thread. The two jobs below take the loop through more
    // passes, which would raise the count if the watcher were still active.
    const uint32_t before = p.ran.count();
    on_thread([] {});
    on_thread([] {});
    EXPECT_EQ(p.ran.count(), before);
}

struct reader_s {
    et::io_t io;
    tally ready;
    int fd = -1;
    int events = 0;
    char byte = 0;
};

TEST_F(WatchersTest, IoWatcherHearsItsDescriptor)
{
    started();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    reader_s r;
    on_thread([&r, &fds] {
        et::io_init(&r.io, [](et::io_t *io, int fd, int events) {
            auto *rd = static_cast<reader_s *>(io->ctx);
            rd->fd = fd;
            rd->events = events;
            // The byte has to be taken: libev reports a descriptor for as long as it is readable,
            // so the callback would otherwise run again and again.
            EXPECT_EQ(read(fd, &rd->byte, 1), 1);
            rd->ready.bump();
        }, fds[0], 1);
        r.io.ctx = &r;
        et::io_start(&r.io);
    });
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    ASSERT_TRUE(r.ready.reaches(1));
    EXPECT_EQ(r.fd, fds[0]);
    EXPECT_EQ(r.events, 1);
    EXPECT_EQ(r.byte, 'x');
    // Stopped before the descriptors are closed, so that the loop is not left watching a closed
    // one.
    on_thread([&r] { et::io_stop(&r.io); });
    close(fds[0]);
    close(fds[1]);
}

}    // namespace
}    // namespace loop_test
