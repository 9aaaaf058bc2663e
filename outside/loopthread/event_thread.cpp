/*
 * Runs a libev loop on a thread and turns what other threads ask of it into work done on that
 * thread. A caller changes the shared state first and then signals wake_; its callback runs
 * serve_requests_ on the loop, which looks at stop, then at suspend or resume, then at the message
 * queue and last at the test timers. libev may merge several signals into one callback, so a pass
 * reads the state afresh and drains the queue rather than counting wakes. msg_lock_ guards the
 * queue, the callbacks and the counters shared between threads.
 */
#include "sdk/lib/event_thread/event_thread.hpp"

#include <string>

#include "callrecord/callrecord.hpp"

namespace sdk::event_thread {

event_thread *
event_thread::factory (const char *name, uint32_t thread_id,
                       sdk::lib::thread_role_t role, uint64_t cores_mask,
                       loop_init_func_t init, loop_exit_func_t exit,
                       event_cb_t event_cb, uint32_t prio, int sched_policy,
                       uint32_t flags)
{
    auto *thr = new event_thread();
    thr->loop_ = ev_loop_new(EVFLAG_AUTO);
    if (!thr->loop_ ||
        !setup_(thr, "event_thread::factory", name, thread_id, role,
                cores_mask, run_loop_, prio, sched_policy, flags)) {
        // The destructor frees the loop if there is one. wake_ is still zeroed then, and stopping
        // a watcher that was never started does nothing in libev.
        delete thr;
        return nullptr;
    }
    thr->init_ = init;
    thr->exit_ = exit;
    thr->event_cb_ = event_cb;
    // Started before the loop runs, it keeps the loop alive until stop.
    ev_async_init(&thr->wake_, wake_cb_);
    thr->wake_.data = thr;
    ev_async_start(thr->loop_, &thr->wake_);
    return thr;
}

event_thread::~event_thread()
{
    if (loop_) {
        ev_async_stop(loop_, &wake_);
        ev_loop_destroy(loop_);
    }
}

event_thread *
event_thread::current (void)
{
    return dynamic_cast<event_thread *>(t_curr_thread_);
}

sdk_ret_t
event_thread::start (void *ctxt)
{
    return thread::start(ctxt);
}

void
event_thread::set_suspend_resume_cbs (suspend_cb_t suspend_cb,
                                      resume_cb_t resume_cb)
{
    std::lock_guard<std::mutex> lk(msg_lock_);
    suspend_cb_ = suspend_cb;
    resume_cb_ = resume_cb;
}

// The check and the push share one hold of msg_lock_ with the setting of loop_ended_ in run_loop_,
// so no message is accepted after that. Only the pointer is queued: the message must stay valid
// until the event callback has run.
sdk_ret_t
event_thread::send (void *msg)
{
    const sdk_ret_t ret = callrecord::serve(
        "event_thread::send", "id=" + std::to_string(thread_id()), [&] {
            if (!msg) {
                return SDK_RET_INVALID_ARG;
            }
            std::lock_guard<std::mutex> lk(msg_lock_);
            if (!event_cb_ || loop_ended_) {
                return SDK_RET_INVALID_OP;
            }
            messages_.push_back(msg);
            return SDK_RET_OK;
        });
    if (ret == SDK_RET_OK) {
        ev_async_send(loop_, &wake_);
    }
    return ret;
}

void
event_thread::requests_changed_ (void)
{
    ev_async_send(loop_, &wake_);
}

void *
event_thread::run_loop_ (void *ctxt)
{
    event_thread *self = current();
    // Kept before init and the loop run, since the suspend, resume and event callbacks are handed
    // it later.
    self->ctxt_ = ctxt;
    if (self->init_) {
        self->init_(ctxt);
    }
    self->set_ready(true);
    ev_run(self->loop_, 0);
    self->set_ready(false);
    {
        std::lock_guard<std::mutex> lk(self->msg_lock_);
        self->loop_ended_ = true;
    }
    // Frees a thread waiting in tick_test_clock_, whose tick this loop will no longer serve.
    self->test_tick_cv_.notify_all();
    if (self->exit_) {
        self->exit_(ctxt);
    }
    return nullptr;
}

void
event_thread::wake_cb_ (struct ev_loop *, ev_async *w, int)
{
    static_cast<event_thread *>(w->data)->serve_requests_();
}

void
event_thread::serve_requests_ (void)
{
    if (stop_requested()) {
        ev_break(loop_, EVBREAK_ALL);
        return;
    }
    suspend_cb_t suspend_cb = nullptr;
    resume_cb_t resume_cb = nullptr;
    uint64_t asks = 0;
    {
        // Copied so that the callbacks run without the lock, which is not recursive: a callback
        // may then call send itself.
        std::lock_guard<std::mutex> lk(msg_lock_);
        suspend_cb = suspend_cb_;
        resume_cb = resume_cb_;
        asks = suspend_asks_;
    }
    const bool asked = suspend_requested();
    if (asked && !suspended() && suspend_served_ != asks) {
        // Served once: a refused suspend is tried again only when asked
        // again.
        suspend_served_ = asks;
        const sdk_ret_t ret = suspend_cb ? suspend_cb(ctxt_) : SDK_RET_OK;
        set_suspended(ret == SDK_RET_OK);
    } else if (!asked && suspended()) {
        // The thread runs on whatever the callback says: nothing would
        // ever resume it otherwise.
        if (resume_cb) {
            resume_cb(ctxt_);
        }
        set_suspended(false);
    }
    deliver_messages_();
    fire_test_timers_();
}

void
event_thread::deliver_messages_ (void)
{
    // One at a time: a message may ask the thread to stop or suspend, and
    // the ones after it wait for that.
    while (!holding_()) {
        void *msg = nullptr;
        {
            std::lock_guard<std::mutex> lk(msg_lock_);
            if (messages_.empty()) {
                return;
            }
            msg = messages_.front();
            messages_.pop_front();
        }
        // Called unlocked, so the callback may send to its own thread. It is not null here,
        // because send queues nothing without one.
        event_cb_(msg, ctxt_);
    }
}

sdk_ret_t
event_thread::suspend (void)
{
    {
        std::lock_guard<std::mutex> lk(msg_lock_);
        // Counted before the request is raised, so the pass that sees the request sees the new
        // count too. The first call makes asks 1 against 0 served; after a refusal both are 1, and
        // only a second call, making it 2, runs the callback again.
        suspend_asks_++;
    }
    return thread::suspend();
}

bool
event_thread::holding_ (void)
{
    uint64_t asks = 0;
    {
        std::lock_guard<std::mutex> lk(msg_lock_);
        asks = suspend_asks_;
    }
    return stop_requested() || suspended() ||
           (suspend_requested() && suspend_served_ != asks);
}

sdk_ret_t
message_send (uint32_t thread_id, void *msg)
{
    auto *thr = dynamic_cast<event_thread *>(sdk::lib::thread::find(thread_id));
    if (!thr) {
        callrecord::record("event_thread::send",
                           "id=" + std::to_string(thread_id),
                           SDK_RET_ENTRY_NOT_FOUND);
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    return thr->send(msg);
}

}    // namespace sdk::event_thread
