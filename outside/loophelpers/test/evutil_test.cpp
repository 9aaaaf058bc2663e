/*
 * Runs the loop helpers on real libev loops, one loop per test. The first two tests share the
 * run_s record, which callbacks reach through their argument to note what ran and to stop a
 * watcher or the loop. The third opens platform interrupts and checks which handlers fire.
 * Watchers are stopped before their descriptors are closed and the loop is destroyed.
 */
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
    // The byte is in the pipe before the loop starts, so the descriptor is readable at the first
    // poll.
    ASSERT_EQ(write(r.fds[1], "x", 1), 1);
    evutil_add_fd(r.loop, &r.io, r.fds[0], [](void *arg) {
        auto run = static_cast<run_s *>(arg);
        char c;
        EXPECT_EQ(read(run->fds[0], &c, 1), 1);
        run->seen.push_back("readable");
        // A watcher still active would keep evutil_run from returning.
        evutil_remove_fd(run->loop, &run->io);
    }, &r);
    // A timer due at once, repeating until it stops itself.
    evutil_timer_start(r.loop, &r.timer, [](void *arg) {
        auto run = static_cast<run_s *>(arg);
        run->seen.push_back("timer");
        // The descriptor's callback adds one entry at most, so three entries mean the timer fired
        // at least twice and really repeats.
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
        // Ends the run after one round; the prepare and check watchers would otherwise keep the
        // loop going.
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

TEST(Evutil, EachMsiWakesItsOwnWatcherAndANamedInterruptItsHolder)
{
    using namespace sdk::lib;
    struct ev_loop *loop = ev_loop_new(EVFLAG_AUTO);
    pal_int_t a, b, mac, again;
    uint64_t addr_a, addr_b;
    uint32_t data_a, data_b;
    ASSERT_EQ(pal_int_open_msi(&a, &addr_a, &data_a), 0);
    ASSERT_EQ(pal_int_open_msi(&b, &addr_b, &data_b), 0);
    EXPECT_NE(addr_a, addr_b);
    ASSERT_EQ(pal_int_open(&mac, "pciemac"), 0);
    EXPECT_LT(pal_int_open(&again, "pciemac"), 0);    // one holder
    EXPECT_LT(pal_int_open(&again, "nosuch"), 0);

    std::vector<std::string> seen;
    struct hit_s {
        std::vector<std::string> *seen;
        const char *name;
    } hit_a = {&seen, "a"}, hit_b = {&seen, "b"}, hit_mac = {&seen, "pciemac"};
    auto record = [](void *arg) {
        auto h = static_cast<hit_s *>(arg);
        h->seen->push_back(h->name);
    };
    evutil_pal_int wa, wb, wmac;
    evutil_add_pal_int(loop, &wa, &a, record, &hit_a);
    evutil_add_pal_int(loop, &wb, &b, record, &hit_b);
    evutil_add_pal_int(loop, &wmac, &mac, record, &hit_mac);

    EXPECT_EQ(pal_int_fire_msi(addr_b, data_b), 0);
    EXPECT_LT(pal_int_fire_msi(addr_a, data_b), 0);    // the wrong data fires nothing
    EXPECT_EQ(pal_int_raise("pciemac"), 0);
    // Handles what is already pending and returns, where evutil_run would block on the three
    // active watchers.
    ev_run(loop, EVRUN_NOWAIT);
    // The order in which libev calls ready watchers does not matter here, so the names are sorted
    // first.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"b", "pciemac"}));
    ev_run(loop, EVRUN_NOWAIT);    // taken: nothing fires twice
    EXPECT_EQ(seen.size(), 2u);

    // The watchers go first, so that the loop never polls a closed descriptor.
    evutil_remove_pal_int(loop, &wa);
    evutil_remove_pal_int(loop, &wb);
    evutil_remove_pal_int(loop, &wmac);
    pal_int_close(&a);
    pal_int_close(&b);
    pal_int_close(&mac);
    // Once closed, neither the name nor the message address has a holder to wake.
    EXPECT_LT(pal_int_raise("pciemac"), 0);
    EXPECT_LT(pal_int_fire_msi(addr_b, data_b), 0);
    ev_loop_destroy(loop);
}

}    // namespace
