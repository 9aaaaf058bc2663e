// The server's start, loop and unwinding, each case in a child process:
// the loop, the record and the started callback are the process's own.
#include <ev.h>
#include <sched.h>

#include <algorithm>

#include "hostbusd/hostbusd.hpp"
#include "hostbusd_fixture.hpp"
#include "loophelpers/evutil.hpp"
#include "pciesvc/pciesvc.hpp"
#include "sdk/test/support.hpp"

namespace {

using namespace hostbusd_test;

// The position of the first call of that name in the log, or -1.
long
position (const std::vector<callrecord::call_s> &calls, const std::string &name)
{
    auto it = std::find_if(calls.begin(), calls.end(),
                           [&](const callrecord::call_s &c) { return c.name == name; });
    return it == calls.end() ? -1 : it - calls.begin();
}

// Called inside the child, so the parent's record is left alone. It enables port 0 only, with both
// polling switches on and a full init.
void
prepare_env (void)
{
    pciemgrenv_t *env = pciemgrenv_get();
    env->enabled_ports = 0x1;
    env->poll_port = 1;
    env->poll_dev = 1;
    env->poll_tm = 1000;
    env->params.cap_gen = 3;
    env->params.cap_width = 4;
    env->params.initmode = PCIEMGR_INITMODE_FORCE_INIT;
}

// Global because libev keeps a pointer to a running timer, and started has returned long before
// this one fires.
evutil_timer g_stop_timer;

void
stop_loop (void *)
{
    evutil_stop(ev_default_loop(0));
}

// Records itself and ends the loop on its first turn.
void
started (void)
{
    callrecord::record("started", "", 0);
    // No delay and no repeat: the loop is stopped from its own first turn and not from within the
    // callback, which may run before the loop does.
    evutil_timer_start(ev_default_loop(0), &g_stop_timer, stop_loop, nullptr, 0., 0.);
}

TEST_F(HostbusdTest, ALoopThatEndsClosesEverythingInReverse)
{
    const int status = sdk::test::in_child([] {
        prepare_env();
        pciemgrenv_t *env = pciemgrenv_get();
        env->started = started;
        // Makes the server call pciemgr_restart, which the order below expects ahead of the
        // started callback.
        env->params.start_flags = PCIEMGR_START_RESTART;
        if (server_loop(env) != 0) {
            return 1;
        }
        const auto calls = callrecord::calls();
        // The order that must hold: restart, callback, then port, service, device tree and client
        // server closing in turn.
        const long order[] = {
            position(calls, "pciemgr_restart"), position(calls, "started"),
            position(calls, "pcieport_close"),  position(calls, "pciesvc_shut"),
            position(calls, "pciehdev_close"),  position(calls, "pciemgrs_close"),
        };
        for (size_t i = 0; i < std::size(order); i++) {
            if (order[i] < 0 || (i > 0 && order[i] < order[i - 1])) {
                // The exit status tells which step went wrong: 13 means that pciesvc_shut is
                // missing or came before pcieport_close.
                return 10 + static_cast<int>(i);
            }
        }
        return logged("I hostbusd ready\n") && logged("I hostbusd exit 0\n") ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(HostbusdTest, AFailingDriverClosesOnlyTheTreeAndTheServer)
{
    const int status = sdk::test::in_child([] {
        prepare_env();
        // The port's service already runs: the driver cannot start it.
        pciesvc_params_t p = {};
        p.port = 0;
        p.flags = PCIESVC_POLL;
        if (pciesvc_init(&p) != 0) {
            return 1;
        }
        if (server_loop(pciemgrenv_get()) >= 0) {
            return 2;
        }
        const auto calls = callrecord::calls();
        // The port was never opened, so it must not be closed. A missing call has position -1, so
        // the last comparison also catches a server that was not closed at all.
        if (position(calls, "pcieport_close") >= 0 || position(calls, "pciehdev_close") < 0 ||
            position(calls, "pciemgrs_close") < position(calls, "pciehdev_close")) {
            return 3;
        }
        return logged_part("E drv_open failed: ") ? 0 : 4;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(HostbusdTest, AStartThatFailsEndsTheProcessWithOne)
{
    // Set in the parent, since the child inherits the environment.
    env_.set("CONFIG_PATH", CONF_DIR);
    env_.set("PCIE_ENABLED_PORTS", "1");
    env_.set("PCIE_POLL_DEV", "1");
    const int status = sdk::test::in_child([] {
        pciesvc_params_t p = {};
        p.port = 0;
        p.flags = PCIESVC_POLL;
        // Takes port 0 first, as in the test above, so that the start fails on its driver.
        pciesvc_init(&p);
        hostbusd_start(nullptr);
        // Reached only if hostbusd_start returns, and the zero then fails the test.
        return 0;
    });
    EXPECT_EQ(status, 1);
}

TEST_F(HostbusdTest, TheThreadRunsOnlyOnItsMaskAndKeepsItsPolicyWithoutPriority)
{
    // The mask below names CPU 2, so at least three have to be online.
    if (sysconf(_SC_NPROCESSORS_ONLN) < 3) {
        GTEST_SKIP() << "needs CPUs 0 to 2";
    }
    // Affinity and policy stay with a process once set, so they are changed in a child and the
    // later tests keep theirs.
    const int status = sdk::test::in_child([] {
        pciemgrenv_t *env = pciemgrenv_get();
        // 0x5 has bits 0 and 2 set, so CPU 1 must be left out.
        env->cpumask = 0x5;
        env->fifopri = 0;
        const int policy = sched_getscheduler(0);
        hostbusd_sys_init(env);
        cpu_set_t set;
        if (sched_getaffinity(0, sizeof(set), &set) != 0) {
            return 1;
        }
        if (CPU_COUNT(&set) != 2 || !CPU_ISSET(0, &set) || !CPU_ISSET(2, &set)) {
            return 2;
        }
        return sched_getscheduler(0) == policy ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
}

}    // namespace
