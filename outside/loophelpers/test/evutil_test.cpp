#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "loophelpers/evutil.hpp"

namespace {

// What the callbacks saw, and the watchers they stop.
struct run_s {
    struct ev_loop *loop;
    std::vector<std::string> seen;
    int fds[2];
    evutil_io io;
    evutil_timer timer;
    evutil_check check;
    evutil_prepare prepare;
};

TEST(Evutil, TheLoopRunsUntilNothingIsLeftToWatch)
{
    run_s r{};
    r.loop = ev_loop_new(EVFLAG_AUTO);
    ASSERT_EQ(pipe(r.fds), 0);
    ASSERT_EQ(write(r.fds[1], "x", 1), 1);
    evutil_add_fd(r.loop, &r.io, r.fds[0], [](void *arg) {
        auto run = static_cast<run_s *>(arg);
        char c;
        EXPECT_EQ(read(run->fds[0], &c, 1), 1);
        run->seen.push_back("readable");
        evutil_remove_fd(run->loop, &run->io);
    }, &r);
    // A timer due at once, repeating until it stops itself.
    evutil_timer_start(r.loop, &r.timer, [](void *arg) {
        auto run = static_cast<run_s *>(arg);
        run->seen.push_back("timer");
        if (run->seen.size() >= 3) {
            evutil_timer_stop(run->loop, &run->timer);
        }
    }, &r, 0.0, 0.0001);
    evutil_run(r.loop);    // returns: both watchers stopped
    EXPECT_GE(r.seen.size(), 3u);
    EXPECT_NE(std::find(r.seen.begin(), r.seen.end(), "readable"), r.seen.end());
    close(r.fds[0]);
    close(r.fds[1]);
    ev_loop_destroy(r.loop);
}

TEST(Evutil, PrepareRunsBeforeTheWaitAndCheckAfterItUntilStopped)
{
    run_s r{};
    r.loop = ev_loop_new(EVFLAG_AUTO);
    evutil_add_prepare(r.loop, &r.prepare, [](void *arg) {
        static_cast<run_s *>(arg)->seen.push_back("prepare");
    }, &r);
    evutil_add_check(r.loop, &r.check, [](void *arg) {
        auto run = static_cast<run_s *>(arg);
        run->seen.push_back("check");
        evutil_stop(run->loop);
    }, &r);
    // Something due at once, so that the loop's wait is short.
    evutil_timer_start(r.loop, &r.timer, [](void *) {}, nullptr, 0.0, 0.0);
    evutil_run(r.loop);
    EXPECT_EQ(r.seen, (std::vector<std::string>{"prepare", "check"}));
    evutil_remove_check(r.loop, &r.check);
    evutil_remove_prepare(r.loop, &r.prepare);
    evutil_run(r.loop);    // nothing left: returns at once
    EXPECT_EQ(r.seen.size(), 2u);
    ev_loop_destroy(r.loop);
}

}    // namespace
