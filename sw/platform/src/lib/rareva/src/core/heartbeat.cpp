// The device manager's heartbeat: a beat every second on its loop, and a
// look at the clock just before the loop blocks and just after it wakes,
// so that a stalled loop is reported once per stall.
#include <time.h>

#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"
#include "sdk/lib/thread/thread.hpp"

namespace {

constexpr double HEARTBEAT_PERIOD_S = 1.0;
// Compared with whole elapsed seconds, rounded down: a gap of 1.9 s counts as 1 and stays silent,
// one of 2.0 s is reported.
constexpr time_t HEARTBEAT_MISSED_S = 2;

void
monotonic_now (struct timespec *now)
{
    clock_gettime(CLOCK_MONOTONIC, now);
}

bool
later (const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec > b.tv_nsec);
}

}    // namespace

DeviceManager::hb_clock_t DeviceManager::hb_clock = monotonic_now;

void
DeviceManager::HeartbeatStart (void)
{
    NIC_LOG_INFO("Starting Heartbeat timer");
    // Initialised once per manager and then reused: libev forbids initialising a watcher that is
    // still active.
    if (!hb_watchers_set) {
        ev_timer_init(&hb_timer, HeartbeatEventHandler, 0.0, HEARTBEAT_PERIOD_S);
        ev_prepare_init(&hb_prepare, HeartbeatEvPrepareCB);
        ev_check_init(&hb_check, HeartbeatEvCheckCB);
        hb_timer.data = hb_prepare.data = hb_check.data = this;
        hb_watchers_set = true;
    }
    ev_prepare_start(evloop, &hb_prepare);
    ev_timer_start(evloop, &hb_timer);
    ev_check_start(evloop, &hb_check);
    // The start counts as a beat, so time that passed before it is not taken for a stall.
    hb_clock(&hb_last);
    hb_armed = true;
}

void
DeviceManager::HeartbeatStop (void)
{
    NIC_LOG_INFO("Stopping Heartbeat timer");
    // Before the first start the watchers are uninitialised and must not be handed to libev.
    if (!hb_watchers_set) {
        return;
    }
    ev_prepare_stop(evloop, &hb_prepare);
    ev_timer_stop(evloop, &hb_timer);
    ev_check_stop(evloop, &hb_check);
}

void
DeviceManager::HeartbeatCheck (void)
{
    struct timespec now;
    hb_clock(&now);
    // A clock at or before the last beat ends here, so the difference below cannot be negative.
    if (!later(now, hb_last)) {
        return;
    }
    time_t seconds = now.tv_sec - hb_last.tv_sec;
    // Borrow from the seconds: between 1000.5 and 1002.4 they differ by 2, but only 1.9 s have
    // passed, so the count becomes 1.
    if (now.tv_nsec < hb_last.tv_nsec) {
        seconds--;
    }
    if (seconds >= HEARTBEAT_MISSED_S && hb_armed) {
        NIC_LOG_WARN("Missed heartbeat for {} seconds", seconds);
        // Disarmed until the next beat, so later checks in the same stall stay quiet.
        hb_armed = false;
    }
}

void
DeviceManager::HeartbeatEventHandler (struct ev_loop *, ev_timer *w, int)
{
    auto *dm = static_cast<DeviceManager *>(w->data);
    if (dm->hb_thread != nullptr) {
        dm->hb_thread->punch_heartbeat();
    }
    // Checked before hb_last moves, so that a late beat still reports the gap it ends.
    dm->HeartbeatCheck();
    hb_clock(&dm->hb_last);
    dm->hb_armed = true;
    hb_signal();
}

void
DeviceManager::HeartbeatEvPrepareCB (struct ev_loop *, ev_prepare *w, int)
{
    static_cast<DeviceManager *>(w->data)->HeartbeatCheck();
}

void
DeviceManager::HeartbeatEvCheckCB (struct ev_loop *, ev_check *w, int)
{
    static_cast<DeviceManager *>(w->data)->HeartbeatCheck();
}
