// Plain threads of the platform: created by a factory, started with a
// context for their entry, found by id and walked. A thread object stays
// valid while its thread runs: destroy never cancels a running thread, it
// only marks the object finished, and the object is released when the
// thread's entry returns.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <pthread.h>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

class lfq;

using thread_entry_func_t = void *(*)(void *ctxt);

enum thread_role_t : uint32_t {
    THREAD_ROLE_CONTROL = 0,
    THREAD_ROLE_DATA = 1,
};

class thread;
// Returns true to end the walk.
using thread_walk_cb_t = bool (*)(thread *thr, void *ctxt);

class thread {
public:
    // Null when an argument is one the platform would refuse: no name or
    // entry, an unknown role or policy, a priority outside the policy's
    // range, or a CPU mask with no CPU of this machine.
    static thread *factory(const char *name, uint32_t thread_id,
                           thread_role_t role, uint64_t cores_mask,
                           thread_entry_func_t entry, uint32_t prio,
                           int sched_policy, uint32_t flags);
    // Releases a thread that never started or has ended at once; a running
    // thread is marked finished (find and walk no longer see it) and is
    // released when its entry returns.
    static void destroy(thread *thr);
    // The oldest live thread with that id, or null.
    static thread *find(uint32_t thread_id);
    // Calls cb on each live thread, oldest first, outside the registry's
    // lock: cb may create and destroy threads, and a thread destroyed
    // before its turn (by cb or by another thread) is skipped. That no
    // other thread destroys the one cb works on is the callers' part.
    static void walk(thread_walk_cb_t cb, void *ctxt);

    // The thread object of the calling thread, null outside one.
    static thread_local thread *t_curr_thread_;
    static uint64_t control_cores_mask_;
    static uint64_t data_cores_mask_;
    static uint64_t data_cores_free_;

    // Runs the entry with `ctxt` on a new thread; a thread starts once.
    virtual sdk_ret_t start(void *ctxt);
    // Asks the thread to end; its entry reads stop_requested().
    virtual sdk_ret_t stop(void);
    // Asks a running thread to pause; its entry reads suspend_requested().
    virtual sdk_ret_t suspend(void);
    sdk_ret_t resume_req(void);
    // Returns when the thread has ended (at once if it never started).
    sdk_ret_t wait(void);
    // How many callers are blocked in wait().
    uint32_t waiting(void) const;

    // Records that the thread is alive, with the time of the monotonic
    // clock.
    void punch_heartbeat(void);
    timespec heartbeat_ts(void) const;

    const char *name(void) const { return name_; }
    uint32_t thread_id(void) const { return thread_id_; }
    thread_role_t thread_role(void) const { return role_; }
    uint32_t flags(void) const { return flags_; }
    pthread_t pthread_id(void) const { return pthread_id_; }
    bool is_running(void) const;
    bool ready(void) const;
    void set_ready(bool ready);
    bool suspended(void) const;
    void set_suspended(bool suspended);
    bool stop_requested(void) const;
    bool suspend_requested(void) const;
    void *data(void) const { return data_; }
    void set_data(void *data) { data_ = data; }
    // The queue of event pointers that other threads hand this one.
    lfq *event_queue(void) const { return event_queue_; }

    // How many event pointers a thread's queue holds.
    static constexpr uint32_t k_event_queue_depth = 1024;

protected:
    thread() = default;
    virtual ~thread();
    // For a derived kind of thread: checks the arguments as factory does,
    // fills them in and registers the thread; false, with nothing
    // registered, where factory would give null. `call` names the
    // creating call in the call log.
    static bool setup_(thread *thr, const char *call, const char *name,
                       uint32_t thread_id, thread_role_t role,
                       uint64_t cores_mask, thread_entry_func_t entry,
                       uint32_t prio, int sched_policy, uint32_t flags);
    // Runs after stop, suspend or resume_req has changed what is asked of
    // a running thread; a thread that waits on an event loop wakes it.
    virtual void requests_changed_(void);

private:
    static void *run_(void *self);
    sdk_ret_t request_(const char *call, bool need_running, bool *flag,
                       bool value);

    static constexpr size_t k_name_max = 32;
    char name_[k_name_max] = {};
    uint32_t thread_id_ = 0;
    thread_role_t role_ = THREAD_ROLE_CONTROL;
    uint64_t cores_mask_ = 0;
    thread_entry_func_t entry_ = nullptr;
    uint32_t prio_ = 0;
    int sched_policy_ = 0;
    uint32_t flags_ = 0;
    void *ctxt_ = nullptr;
    void *data_ = nullptr;
    lfq *event_queue_ = nullptr;
    pthread_t pthread_id_ = {};

    mutable std::mutex lock_;
    std::condition_variable ended_cv_;
    uint32_t waiters_ = 0;    // callers blocked in wait()
    bool started_ = false;
    bool running_ = false;
    bool finished_ = false;    // destroyed while running
    bool ready_ = false;
    bool suspended_ = false;
    bool stop_req_ = false;
    bool suspend_req_ = false;
    timespec hb_ts_ = {};
};

}    // namespace sdk::lib
