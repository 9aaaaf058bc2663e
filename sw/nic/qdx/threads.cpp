/*
 * Starts, polls, suspends, resumes and stops the core threads, the ones whose ids lie between
 * THREAD_ID_CORE_MIN and THREAD_ID_CORE_MAX. A spawn function makes a thread, aborts if that
 * fails, gives it its data and then starts it; an optional thread whose entries this process does
 * not provide is left out, and that still counts as success. The group operations go through
 * thread::walk with a callback, which returns false to go on and true to end the walk. The polls
 * tell whether the threads have reached a state.
 */
#include "qdx/threads.hpp"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>

#include "qdx/qdx_state_base.hpp"
#include "qdx/service_entries.hpp"
#include "qdx/trace_cb.hpp"
#include "qdx/worker.hpp"
#include "qdx_ms/routing.hpp"
#include "sdk/lib/event_thread/event_thread.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/trace.hpp"

namespace core {

using sdk::lib::thread;

namespace {

constexpr uint32_t API_THREAD_FLAGS = 1;
constexpr uint32_t RAREVA_THREAD_FLAGS = 0x10001;
constexpr uint32_t PCIEMGR_THREAD_FLAGS = 1;
constexpr uint32_t ROUTING_THREAD_FLAGS = 3;
constexpr uint32_t WORKER_THREAD_FLAGS = 1;

uint32_t
core_thread_prio (void)
{
    // On Linux this is 0, the one static priority SCHED_OTHER has.
    return static_cast<uint32_t>(sched_get_priority_max(SCHED_OTHER));
}

// A core thread that cannot be made leaves the process without a thread it
// needs: it ends here, as an assertion would.
void
created_or_die (thread *new_thread, const char *failure_line)
{
    if (new_thread != nullptr) {
        return;
    }
    SDK_TRACE_ERR("ASSERT FAILURE((new_thread != NULL))");
    SDK_TRACE_ERR("%s", failure_line);
    abort();
}

sdk::event_thread::event_thread *
event_thread_create (const char *name, uint32_t id, sdk::event_thread::loop_init_func_t init,
                     sdk::event_thread::loop_exit_func_t exit,
                     sdk::event_thread::event_cb_t event_cb, uint32_t flags)
{
    return sdk::event_thread::event_thread::factory(name, id, sdk::lib::THREAD_ROLE_CONTROL, 0,
                                                    init, exit, event_cb, core_thread_prio(),
                                                    SCHED_OTHER, flags);
}

bool
is_core_thread (const thread *thr)
{
    return thr->thread_id() >= THREAD_ID_CORE_MIN && thr->thread_id() <= THREAD_ID_CORE_MAX;
}

bool
is_suspendable (const thread *thr)
{
    return (thr->flags() & THREAD_FLAG_NO_SUSPEND) == 0;
}

bool
is_caller (const thread *thr, void *ctxt)
{
    // ctxt is the address of the caller's pthread_t, which lives on the stack of threads_wait or
    // teardown for the length of the walk.
    return pthread_equal(thr->pthread_id(), *static_cast<pthread_t *>(ctxt));
}

bool
thread_ready (uint32_t thread_id)
{
    thread *thr = thread::find(thread_id);
    return thr && thr->ready();
}

bool
wait_cb (thread *thr, void *ctxt)
{
    if (!is_core_thread(thr)) {
        return false;
    }
    // A thread that joins itself would never return, so the caller is passed over and stays alive.
    if (is_caller(thr, ctxt)) {
        QDX_TRACE_DEBUG("Skipping thread %s from exit", thr->name());
        return false;
    }
    QDX_TRACE_DEBUG("Waiting for thread %s to exit", thr->name());
    thr->wait();
    // Destroyed after its end, not before; thr must not be used past this line.
    thread::destroy(thr);
    return false;
}

bool
stop_cb (thread *thr, void *ctxt)
{
    if (!is_core_thread(thr)) {
        return false;
    }
    if (is_caller(thr, ctxt)) {
        QDX_TRACE_DEBUG("Skipping thread %s from stop", thr->name());
        return false;
    }
    QDX_TRACE_DEBUG("Stopping thread %s", thr->name());
    thr->stop();
    return false;
}

// Suspend and resume: the first failure is kept and ends the walk.
bool
suspend_cb (thread *thr, void *ctxt)
{
    // A thread that may not be suspended is passed over without counting as a failure.
    if (!is_core_thread(thr) || !is_suspendable(thr)) {
        return false;
    }
    QDX_TRACE_DEBUG("Suspending thread %s", thr->name());
    auto *ret = static_cast<sdk::sdk_ret_t *>(ctxt);
    *ret = thr->suspend();
    // Threads suspended before the failing one stay suspended; the walk undoes nothing.
    return *ret != sdk::SDK_RET_OK;
}

bool
resume_cb (thread *thr, void *ctxt)
{
    if (!is_core_thread(thr) || !is_suspendable(thr)) {
        return false;
    }
    QDX_TRACE_DEBUG("Resuming thread %s", thr->name());
    auto *ret = static_cast<sdk::sdk_ret_t *>(ctxt);
    *ret = thr->resume_req();
    return *ret != sdk::SDK_RET_OK;
}

// The state polls: each thread's line, and the answer false once one
// thread has not reached the state.
struct poll_s {
    const char *what;
    bool suspendable_only;
    bool (*reached)(const thread *thr);
    bool answer;
};

bool
poll_cb (thread *thr, void *ctxt)
{
    auto *poll = static_cast<poll_s *>(ctxt);
    if (!is_core_thread(thr) || (poll->suspendable_only && !is_suspendable(thr))) {
        return false;
    }
    bool reached = poll->reached(thr);
    SDK_TRACE_DEBUG("Thread %s %s %u", thr->name(), poll->what, reached);
    // The walk goes on after a false so that the remaining threads are traced too; states true,
    // false, true turn the answer into true, false, false.
    poll->answer = poll->answer && reached;
    return false;
}

bool
threads_poll (const char *what, bool suspendable_only, bool (*reached)(const thread *thr))
{
    // The answer starts as true, so a walk that finds no matching thread reports the state as
    // reached.
    poll_s poll = {what, suspendable_only, reached, true};
    thread::walk(poll_cb, &poll);
    return poll.answer;
}

}    // namespace

sdk::sdk_ret_t
spawn_api_thread (qdx_state_base *state)
{
    const api_thread_entries_s &api = service_entries().api;
    if (api.init == nullptr) {
        QDX_TRACE_DEBUG("No api thread entries in this process, no api thread");
        return sdk::SDK_RET_OK;
    }
    auto *new_thread =
        event_thread_create("api", THREAD_ID_API, api.init, api.exit, api.event, API_THREAD_FLAGS);
    created_or_die(new_thread, "cfg thread create failure");
    // The data must be in place before start, since the new thread can run at once.
    new_thread->set_data(state);
    new_thread->start(new_thread);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
spawn_rareva_thread (qdx_state_base *state)
{
    // On RTL no thread is made here, so is_rareva_ready stays false; a caller must not wait for it
    // there.
    if (qdx_state_base::platform_type_ == sdk::platform::PLATFORM_TYPE_RTL) {
        return sdk::SDK_RET_OK;
    }
    const rareva_entries_s &rr = service_entries().rareva;
    if (rr.init == nullptr) {
        QDX_TRACE_DEBUG("No device emulation manager in this process, no rareva thread");
        return sdk::SDK_RET_OK;
    }
    auto *new_thread = event_thread_create("rareva", THREAD_ID_RAREVA, rr.init, rr.exit, rr.event,
                                           RAREVA_THREAD_FLAGS);
    created_or_die(new_thread, "rareva thread create failure");
    new_thread->set_data(state);
    new_thread->set_suspend_resume_cbs(rr.suspend, rr.resume);
    new_thread->start(new_thread);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
spawn_pciemgr_thread (qdx_state_base *state)
{
    (void)state;
    if (qdx_state_base::platform_type_ == sdk::platform::PLATFORM_TYPE_RTL) {
        return sdk::SDK_RET_OK;
    }
    const pciemgr_entries_s &pm = service_entries().pciemgr;
    if (pm.thread_start == nullptr) {
        QDX_TRACE_DEBUG("No PCIe manager in this process, no pciemgr thread");
        return sdk::SDK_RET_OK;
    }
    thread *new_thread =
        thread::factory("pciemgr", THREAD_ID_PCIEMGR, sdk::lib::THREAD_ROLE_CONTROL, 0,
                        pm.thread_start, core_thread_prio(), SCHED_OTHER,
                        PCIEMGR_THREAD_FLAGS);
    created_or_die(new_thread, "pciemgr thread create failure");
    new_thread->set_data(nullptr);
    new_thread->start(new_thread);
    // Called after start, so this function does not return before the PCIe manager's own wait is
    // over. A process that sets thread_start must set this entry too.
    pm.wait_for_startup();
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
spawn_routing_thread (qdx_state_base *state)
{
    (void)state;
    QDX_TRACE_DEBUG("Spawning routing thread");
    thread *new_thread =
        thread::factory("routing", THREAD_ID_ROUTING, sdk::lib::THREAD_ROLE_CONTROL, 0,
                        qdx_ms::qdx_ms_thread_init, core_thread_prio(), SCHED_OTHER,
                        ROUTING_THREAD_FLAGS);
    created_or_die(new_thread, "Routing thread create failure");
    new_thread->set_data(nullptr);
    new_thread->start(new_thread);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
spawn_worker_thread (qdx_state_base *state)
{
    QDX_TRACE_DEBUG("Spawning worker thread");
    // worker_thread_init makes the message slab on the new thread, so work_msg_alloc returns null
    // until that has run; senders should first wait for is_worker_thread_ready.
    auto *new_thread = event_thread_create("worker", WORKER_THREAD_ID, worker_thread_init,
                                           worker_thread_exit, worker_msg_handler,
                                           WORKER_THREAD_FLAGS);
    created_or_die(new_thread, "worker thread create failure");
    new_thread->set_data(state);
    new_thread->start(new_thread);
    return sdk::SDK_RET_OK;
}

bool
is_rareva_ready (void)
{
    return thread_ready(THREAD_ID_RAREVA);
}

bool
is_routing_thread_ready (void)
{
    return thread_ready(THREAD_ID_ROUTING);
}

// Blocks until the other core threads have ended. It asks none of them to stop, so without
// teardown's stop pass it lasts as long as they do.
void
threads_wait (void)
{
    pthread_t self = pthread_self();
    thread::walk(wait_cb, &self);
}

void
teardown (void)
{
    qdx_ms::qdx_ms_metrics_hal_deinit();
    pthread_t self = pthread_self();
    // The other core threads get their stop request before the first join, so a thread that needs
    // another one to end does not hold up the wait.
    thread::walk(stop_cb, &self);
    threads_wait();
}

sdk::sdk_ret_t
threads_suspend (void)
{
    // Metrics go down before the threads are suspended and come back after they are asked to
    // resume.
    qdx_ms::qdx_ms_metrics_hal_deinit();
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    thread::walk(suspend_cb, &ret);
    return ret;
}

sdk::sdk_ret_t
threads_resume (void)
{
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    thread::walk(resume_cb, &ret);
    // Runs even if the resume walk failed; ret still carries that failure.
    qdx_ms::qdx_ms_metrics_hal_init();
    return ret;
}

bool
threads_ready (void)
{
    // Non-suspendable threads count here, unlike in the two polls below.
    return threads_poll("ready", false, [](const thread *thr) { return thr->ready(); });
}

bool
threads_suspended (void)
{
    return threads_poll("suspended", true, [](const thread *thr) { return thr->suspended(); });
}

bool
threads_resumed (void)
{
    // A thread that was never suspended counts as resumed.
    return threads_poll("resumed", true, [](const thread *thr) { return !thr->suspended(); });
}

sdk::sdk_ret_t
sig_init (int signo, sig_handler_t handler)
{
    if (handler == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    QDX_TRACE_DEBUG("Installing signal handler for signal %d", signo);
    struct sigaction act = {};
    act.sa_sigaction = handler;
    // SA_SIGINFO selects the three-argument handler. Without SA_RESTART, a blocking call that the
    // signal interrupts can fail with EINTR.
    act.sa_flags = SA_SIGINFO;
    sigemptyset(&act.sa_mask);
    (void)sigaction(signo, &act, nullptr);
    return sdk::SDK_RET_OK;
}

}    // namespace core
