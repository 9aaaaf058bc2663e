// Threads that run one libev loop each. Other threads hand such a thread
// messages, which its event callback receives on the thread, one at a time
// in the order they were sent. Stop, suspend and resume_req wake the loop:
// stop ends it, suspend runs the suspend callback on the thread and then
// holds messages back until resume_req has run the resume callback there.
// Watchers (timers, prepare and I/O watchers) run on the loop of the event
// thread that starts them, and are started and stopped on that thread only.
#pragma once

#include <ev.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "sdk/lib/thread/thread.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::event_thread {

// Called on the thread with the context given to start.
using loop_init_func_t = void (*)(void *ctxt);
using loop_exit_func_t = void (*)(void *ctxt);
using event_cb_t = void (*)(void *msg, void *ctxt);
using suspend_cb_t = sdk_ret_t (*)(void *ctxt);
using resume_cb_t = sdk_ret_t (*)(void *ctxt);

namespace timer_test {
void advance_ms(uint64_t ms);
}

struct timer_t;
struct prepare_t;
struct io_t;

class event_thread : public sdk::lib::thread {
public:
    // Null where sdk::lib::thread::factory would be, and when no loop can
    // be made. The loop exists from here on, before the thread starts.
    static event_thread *factory(const char *name, uint32_t thread_id,
                                 sdk::lib::thread_role_t role,
                                 uint64_t cores_mask, loop_init_func_t init,
                                 loop_exit_func_t exit, event_cb_t event_cb,
                                 uint32_t prio, int sched_policy,
                                 uint32_t flags);
    // The event thread of the calling thread, null outside one.
    static event_thread *current(void);

    // Starts the thread: init(ctxt), then the loop, then exit(ctxt).
    sdk_ret_t start(void *ctxt = nullptr) override;
    // Asks the thread to run the suspend callback and hold messages; a
    // suspend the callback refused is tried again on the next call only.
    sdk_ret_t suspend(void) override;

    // Either callback may be null; a failing suspend callback leaves the
    // thread running and not suspended.
    void set_suspend_resume_cbs(suspend_cb_t suspend_cb, resume_cb_t resume_cb);
    // Queues a message for the event callback. SDK_RET_INVALID_ARG for a
    // null message, SDK_RET_INVALID_OP for a thread without event callback
    // or whose loop has ended.
    sdk_ret_t send(void *msg);

    struct ev_loop *loop(void) const { return loop_; }

private:
    friend void timer_start(timer_t *timer);
    friend void timer_stop(timer_t *timer);
    friend void timer_test::advance_ms(uint64_t ms);

    event_thread() = default;
    ~event_thread() override;
    void requests_changed_(void) override;

    static void *run_loop_(void *ctxt);
    static void wake_cb_(struct ev_loop *loop, ev_async *w, int revents);
    void serve_requests_(void);
    void deliver_messages_(void);
    // Messages wait while the thread stops, is suspended or is about to be.
    bool holding_(void);
    void fire_test_timers_(void);
    // Asks the loop to fire its test timers due by now and waits for it;
    // at once when the loop does not run.
    void tick_test_clock_(void);

    struct ev_loop *loop_ = nullptr;
    ev_async wake_ = {};
    loop_init_func_t init_ = nullptr;
    loop_exit_func_t exit_ = nullptr;
    event_cb_t event_cb_ = nullptr;
    void *ctxt_ = nullptr;

    std::mutex msg_lock_;    // guards what other threads hand this one
    suspend_cb_t suspend_cb_ = nullptr;
    resume_cb_t resume_cb_ = nullptr;
    std::deque<void *> messages_;
    bool loop_ended_ = false;
    uint64_t suspend_asks_ = 0;      // suspend calls so far
    uint64_t suspend_served_ = 0;    // the last of them the thread served
    uint64_t test_ticks_asked_ = 0;    // test clock moves asked of the loop
    uint64_t test_ticks_done_ = 0;
    std::condition_variable test_tick_cv_;

    // Timers that run on the test clock; touched on the thread only.
    std::vector<timer_t *> test_timers_;
};

// Sends a message to the event thread with that id: SDK_RET_ENTRY_NOT_FOUND
// when there is none, else as event_thread::send.
sdk_ret_t message_send(uint32_t thread_id, void *msg);

// Timers on the thread's loop: the callback runs `after` seconds after
// timer_start and then every `repeat` seconds (once when repeat is 0).
using timer_cb_t = void (*)(timer_t *timer);
struct timer_t {
    ev_timer watcher;
    timer_cb_t cb;
    void *ctx;                // the caller's
    event_thread *thread;     // where it runs; null while stopped
    double after;
    double repeat;
    double due;               // on the test clock: the next expiry
};
void timer_init(timer_t *timer, timer_cb_t cb, double after, double repeat);
void timer_start(timer_t *timer);
void timer_stop(timer_t *timer);

// Prepare watchers: the callback runs each time before the loop waits.
using prepare_cb_t = void (*)(prepare_t *prepare);
struct prepare_t {
    ev_prepare watcher;
    prepare_cb_t cb;
    void *ctx;
    event_thread *thread;
};
void prepare_init(prepare_t *prepare, prepare_cb_t cb);
void prepare_start(prepare_t *prepare);
void prepare_stop(prepare_t *prepare);

// I/O watchers; events: 1 readable, 2 writable (as libev's EV_READ and
// EV_WRITE).
using io_cb_t = void (*)(io_t *io, int fd, int events);
struct io_t {
    ev_io watcher;
    io_cb_t cb;
    void *ctx;
    event_thread *thread;
};
void io_init(io_t *io, io_cb_t cb, int fd, int events);
void io_start(io_t *io);
void io_stop(io_t *io);

}    // namespace sdk::event_thread
