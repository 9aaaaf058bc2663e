// The monitor's frame: the configuration, the "sysmon" event thread with
// its timers and check lists, thread control and the IPC subscriptions.
#include <sched.h>

#include <cstdlib>

#include "ipc/ipc.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sdk/platform/sysmon/sysmon_ipc.hpp"
#include "sysmon_log.hpp"

// Written by sysmon_init while no monitor thread exists, then read by the checks and timer
// handlers without a lock.
sysmon_cfg_s g_sysmon_cfg;

// Run in this order once at thread start and then at each monitor interval. The bound must equal
// the number of entries: a spare one would hold a null pointer, which run_list would call.
monfunc_s monfunclist[SYSMON_MONFUNCS] = {
    {check_frequency}, {check_life_time},   {check_post_diag},
    {check_liveness},  {check_pcie_health}, {check_temperature},
};

// Run on the heartbeat interval from the configuration, apart from the list above and not at
// thread start.
monfunc_s hbfunclist[SYSMON_HBFUNCS] = {
    {check_memory},
};

namespace {

using sdk::event_thread::timer_t;

constexpr double HEARTBEAT_FIRST_SECS = 10.0;
constexpr double HEARTBEAT_SECS = 1.0;
constexpr double PERIODIC_FIRST_SECS = 120.0;

// At file scope because the timers stay armed after sysmon_event_thread_init, which sets them up,
// has returned.
timer_t g_heartbeat_timer;
timer_t g_monitor_timer;
timer_t g_hblist_timer;
timer_t g_periodic_timer;
// Thread whose heartbeat is punched, looked up at the first expiry and kept for the later ones.
sdk::lib::thread *g_heartbeat_thread;

// The length comes from the array type, so a new check needs no change here. Entries are called
// without a null test.
template <size_t N>
void
run_list (monfunc_s (&list)[N])
{
    for (monfunc_s &f : list) {
        f.func();
    }
}

void
heartbeat_expired (timer_t *)
{
    // Filled in here because the handler runs on the thread it has to report for.
    if (g_heartbeat_thread == nullptr) {
        g_heartbeat_thread = sdk::lib::thread::t_curr_thread_;
    }
    if (g_heartbeat_thread) {
        g_heartbeat_thread->punch_heartbeat();
    }
}

void
monitor_expired (timer_t *)
{
    run_list(monfunclist);
}

void
hblist_expired (timer_t *)
{
    run_list(hbfunclist);
}

void
periodic_expired (timer_t *)
{
    // The timer is armed by the interval alone, so the callback may still be unset here.
    if (g_sysmon_cfg.periodic_cb) {
        g_sysmon_cfg.periodic_cb();
    }
}

// The IPC library delivers a thread's subscriptions on its loop once the
// thread is a client; the monitor's client id is its thread id.
void
subscribe_events (void)
{
    sdk::event_thread::event_thread *self = sdk::event_thread::event_thread::current();
    if (self == nullptr ||
        sdk::ipc::ipc_init_ev(SYSMON_THREAD_ID, self->loop()) != sdk::SDK_RET_OK) {
        // Not fatal: the timers and checks go on, without the HII LED and transceiver events.
        SYSMON_LOG(SYSMON_MOD_THREAD, ERR, "Unable to receive IPC events");
        return;
    }
    sdk::ipc::subscribe(SYSMON_IPC_HII_LED, sysmon_hii_led_event, nullptr);
    sdk::ipc::subscribe(SYSMON_IPC_XCVR_DOM, sysmon_xcvr_dom_event, nullptr);
}

}    // namespace

// Copies the configuration and starts the thread. Returns 0, or -1 for a null configuration or a
// monitor that already exists; failing to create the thread ends the process.
int
sysmon_init (sysmon_cfg_s *cfg)
{
    if (cfg == nullptr) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Invalid params, cfg is NULL");
        return -1;
    }
    // The running thread reads the configuration without a lock.
    if (sdk::lib::thread::find(SYSMON_THREAD_ID)) {
        SYSMON_LOG(SYSMON_MOD_THREAD, ERR, "sysmon thread already running, init refused");
        return -1;
    }
    // The caller's struct may go afterwards, but what it points to, such as the catalog, must last
    // as long as the monitor reads it.
    g_sysmon_cfg = *cfg;
    auto *new_thread = sdk::event_thread::event_thread::factory(
        "sysmon", SYSMON_THREAD_ID, sdk::lib::THREAD_ROLE_CONTROL, 0, sysmon_event_thread_init,
        sysmon_event_thread_exit, sysmon_event_handler, sched_get_priority_max(SCHED_OTHER),
        SCHED_OTHER, 1);
    if (new_thread == nullptr) {
        SYSMON_LOG(SYSMON_MOD_THREAD, ERR, "ASSERT FAILURE((new_thread != NULL))");
        SYSMON_LOG(SYSMON_MOD_THREAD, ERR, "sysmon thread create failure");
        abort();
    }
    new_thread->start(new_thread);
    return 0;
}

// First code on the new thread. The start-up log and one run of the checks come before their
// timers are armed, so findings do not wait for the first interval. Subscribing comes last, when
// everything the events might meet is set up.
void
sysmon_event_thread_init (void *)
{
    // Cleared because an earlier monitor thread may have left its pointer here, and
    // sysmon_thread_wait destroys that thread.
    g_heartbeat_thread = nullptr;
    sdk::event_thread::timer_init(&g_heartbeat_timer, heartbeat_expired, HEARTBEAT_FIRST_SECS,
                                  HEARTBEAT_SECS);
    sdk::event_thread::timer_start(&g_heartbeat_timer);

    SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Monitoring system events");
    SYSMON_LOG(SYSMON_MOD_TEMPERATURE, INFO, "Monitoring system temperatures");
    SYSMON_LOG(SYSMON_MOD_RESOURCES, INFO, "Monitoring system resources");
    log_startup_info();
    run_list(monfunclist);
    system_led({SYSMON_LED_EVENT_HEALTHY, 0});

    const double monitor = g_sysmon_cfg.monitor_interval_secs;
    const double heartbeat = g_sysmon_cfg.heartbeat_interval_secs;
    // The same value is first delay and repeat, so the next run is one full interval after the one
    // above.
    sdk::event_thread::timer_init(&g_monitor_timer, monitor_expired, monitor, monitor);
    sdk::event_thread::timer_init(&g_hblist_timer, hblist_expired, heartbeat, heartbeat);
    // An interval of 0 leaves the periodic callback off. Otherwise it is first called after 120
    // seconds and then at the configured interval.
    if (g_sysmon_cfg.periodic_interval_secs) {
        sdk::event_thread::timer_init(&g_periodic_timer, periodic_expired, PERIODIC_FIRST_SECS,
                                      g_sysmon_cfg.periodic_interval_secs);
        sdk::event_thread::timer_start(&g_periodic_timer);
    }
    sdk::event_thread::timer_start(&g_monitor_timer);
    sdk::event_thread::timer_start(&g_hblist_timer);
    subscribe_events();
}

void
sysmon_event_thread_exit (void *)
{
    // Leaves the IPC client id free for the next monitor thread.
    sdk::ipc::ipc_exit();
}

// Work reaches the monitor through timers and IPC subscriptions, so the handler that the factory
// is given does nothing.
void
sysmon_event_handler (void *, void *)
{
}

// Asks the thread to stop and does not wait for its end; sysmon_thread_wait does that. Without a
// thread nothing happens.
void
sysmon_thread_stop (void)
{
    if (sdk::lib::thread *t = sdk::lib::thread::find(SYSMON_THREAD_ID)) {
        SYSMON_LOG(SYSMON_MOD_THREAD, DEBUG, "Stopping thread %s", t->name());
        t->stop();
    }
}

// Blocks until the thread has ended, so sysmon_thread_stop normally comes first. The object is
// destroyed only after the wait, when the thread no longer uses it.
void
sysmon_thread_wait (void)
{
    if (sdk::lib::thread *t = sdk::lib::thread::find(SYSMON_THREAD_ID)) {
        SYSMON_LOG(SYSMON_MOD_THREAD, DEBUG, "Waiting thread %s to exit", t->name());
        t->wait();
        sdk::lib::thread::destroy(t);
    }
}

// Gives 0 when there is no thread to suspend, otherwise the result of the suspend call as a
// number.
int
sysmon_thread_suspend (void)
{
    sdk::lib::thread *t = sdk::lib::thread::find(SYSMON_THREAD_ID);
    return t ? static_cast<int>(t->suspend()) : 0;
}

void
sysmon_thread_resume (void)
{
    if (sdk::lib::thread *t = sdk::lib::thread::find(SYSMON_THREAD_ID)) {
        t->resume_req();
    }
}
