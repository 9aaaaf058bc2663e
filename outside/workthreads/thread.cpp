/*
 * Runs a POSIX thread behind an object that other threads can look up, start, signal, wait for and
 * destroy. factory checks the arguments and enters the object in a process-wide registry; start
 * creates the thread, whose run_ calls the entry and then marks its end under lock_. stop, suspend
 * and resume_req change request flags and do not interrupt the entry. destroy joins and deletes a
 * thread that has ended, while one still running is marked finished_ and deletes itself in run_
 * once its waiters have left.
 */
#include "sdk/lib/thread/thread.hpp"

#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/lfq/lfq.hpp"

namespace sdk::lib {

// Set by run_ around the entry call, so it is null on a thread that run_ did not start.
thread_local thread *thread::t_curr_thread_ = nullptr;
uint64_t thread::control_cores_mask_ = 0;
uint64_t thread::data_cores_mask_ = 0;
uint64_t thread::data_cores_free_ = 0;

namespace {

// The live threads in the order they were created.
struct registry_s {
    std::mutex lock;
    std::vector<thread *> threads;
};

registry_s &
registry (void)
{
    // Built on first use, which C++ makes safe when several threads get here at once.
    static registry_s r;
    return r;
}

void
unregister (thread *thr)
{
    auto &r = registry();
    std::lock_guard<std::mutex> lk(r.lock);
    r.threads.erase(std::remove(r.threads.begin(), r.threads.end(), thr),
                    r.threads.end());
}

// Compares addresses and never reads through thr, so walk can ask about an object that is already
// deleted.
bool
registered (const thread *thr)
{
    auto &r = registry();
    std::lock_guard<std::mutex> lk(r.lock);
    return std::find(r.threads.begin(), r.threads.end(), thr) != r.threads.end();
}

// The CPUs this process may run on, as a mask of the first 64.
uint64_t
usable_cpus (void)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks about the calling thread, so the answer follows the affinity of whoever calls
    // factory or start.
    if (sched_getaffinity(0, sizeof(set), &set) != 0) {
        return 0;
    }
    uint64_t mask = 0;
    for (int cpu = 0; cpu < 64; cpu++) {
        if (CPU_ISSET(cpu, &set)) {
            mask |= 1ull << cpu;
        }
    }
    return mask;
}

bool
known_policy (int policy)
{
    return policy == SCHED_OTHER || policy == SCHED_FIFO ||
           policy == SCHED_RR;
}

std::string
hex (uint64_t v)
{
    // The longest result is 0x, 16 digits and the terminator: 19 bytes.
    char buf[24];
    snprintf(buf, sizeof(buf), "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

// A call of the thread object: an injected failure or what it did.
template <typename body_t>
sdk_ret_t
logged (const char *call, const thread *thr, body_t body)
{
    // Written first: once wait() returns, a finished thread may be gone.
    std::string args = std::string("name=") + thr->name() +
                       " id=" + std::to_string(thr->thread_id());
    return callrecord::serve(call, std::move(args), body);
}

}    // namespace

bool
thread::setup_ (thread *thr, const char *call, const char *name,
                 uint32_t thread_id, thread_role_t role, uint64_t cores_mask,
                 thread_entry_func_t entry, uint32_t prio, int sched_policy,
                 uint32_t flags)
{
    const std::string args =
        std::string("name=") + (name ? name : "(null)") +
        " id=" + std::to_string(thread_id) + " role=" + std::to_string(role) +
        " mask=" + hex(cores_mask) + " prio=" + std::to_string(prio) +
        " policy=" + std::to_string(sched_policy) + " flags=" + hex(flags);
    int64_t injected = 0;
    const bool fail = callrecord::take_failure(call, &injected);
    // The order matters: name is tested before strlen reads it, and the policy before its priority
    // range is asked for. A prio above INT_MAX turns negative in the cast and fails the lower
    // bound. A mask needs just one usable CPU: 0x6 passes where 0x3 is usable, as they share CPU
    // 1.
    const bool valid =
        name && name[0] && strlen(name) < k_name_max && entry &&
        role <= THREAD_ROLE_DATA && known_policy(sched_policy) &&
        static_cast<int>(prio) >= sched_get_priority_min(sched_policy) &&
        static_cast<int>(prio) <= sched_get_priority_max(sched_policy) &&
        (cores_mask == 0 || (cores_mask & usable_cpus()) != 0);
    bool made = false;
    if (!fail && valid) {
        thr->event_queue_ = lfq::factory(k_event_queue_depth);
        made = thr->event_queue_ != nullptr;
    }
    if (made) {
        snprintf(thr->name_, sizeof(thr->name_), "%s", name);
        thr->thread_id_ = thread_id;
        thr->role_ = role;
        thr->cores_mask_ = cores_mask;
        thr->entry_ = entry;
        thr->prio_ = prio;
        thr->sched_policy_ = sched_policy;
        thr->flags_ = flags;
        // Registered last, with the fields filled in, because find and walk can hand the object
        // out from this moment. A failed setup never gets here, so factory can delete the object
        // without unregistering it.
        auto &r = registry();
        std::lock_guard<std::mutex> lk(r.lock);
        r.threads.push_back(thr);
    }
    callrecord::record(call, args, made ? 0 : 1);
    return made;
}

thread *
thread::factory (const char *name, uint32_t thread_id, thread_role_t role,
                 uint64_t cores_mask, thread_entry_func_t entry,
                 uint32_t prio, int sched_policy, uint32_t flags)
{
    auto *thr = new thread();
    if (!setup_(thr, "thread::factory", name, thread_id, role, cores_mask,
                entry, prio, sched_policy, flags)) {
        delete thr;
        return nullptr;
    }
    return thr;
}

void
thread::destroy (thread *thr)
{
    if (!thr) {
        return;
    }
    callrecord::record("thread::destroy",
                       std::string("name=") + thr->name_ +
                           " id=" + std::to_string(thr->thread_id_),
                       0);
    // Taken out before its state is looked at, so find no longer returns it even while its entry
    // is still running.
    unregister(thr);
    bool join = false;
    {
        std::lock_guard<std::mutex> lk(thr->lock_);
        if (thr->running_) {
            // Its entry may be in the middle of a job: the thread ends on
            // its own and releases the object (run_).
            thr->finished_ = true;
            // Nothing of thr may be read after this: with finished_ set, the thread can delete the
            // object as soon as lock_ is free.
            return;
        }
        // Carried out of the block so that lock_ is released before the object holding it is
        // deleted. A thread that never started has nothing to join.
        join = thr->started_;
    }
    if (join) {
        // It has left its entry and touches the object no more.
        pthread_join(thr->pthread_id_, nullptr);
    }
    delete thr;
}

// Ids are not checked for duplicates; among equal ones the thread created first is returned.
thread *
thread::find (uint32_t thread_id)
{
    auto &r = registry();
    std::lock_guard<std::mutex> lk(r.lock);
    for (thread *thr : r.threads) {
        if (thr->thread_id_ == thread_id) {
            return thr;
        }
    }
    return nullptr;
}

void
thread::walk (thread_walk_cb_t cb, void *ctxt)
{
    std::vector<thread *> snapshot;
    {
        auto &r = registry();
        std::lock_guard<std::mutex> lk(r.lock);
        // Copied so that the callbacks run without the registry lock, which factory and destroy
        // take themselves. Threads created during the walk are not visited.
        snapshot = r.threads;
    }
    // The callback may create or destroy threads, so it sees a snapshot; a
    // thread destroyed since (by the callback, or by a thread it waited
    // for) is skipped, not read.
    for (thread *thr : snapshot) {
        if (!registered(thr)) {
            continue;
        }
        // A true result from the callback ends the walk.
        if (cb(thr, ctxt)) {
            return;
        }
    }
}

thread::~thread()
{
    // Events still queued belong to their senders' protocol, not to us.
    lfq::destroy(event_queue_);
}

// request_ calls this after a successful change, with lock_ already released.
void
thread::requests_changed_ (void)
{
}

void *
thread::run_ (void *self)
{
    auto *thr = static_cast<thread *>(self);
    char short_name[16] = {};    // the kernel's limit, with its terminator
    // A name of 20 characters is cut to 15; pthread_setname_np would reject the longer one
    // outright.
    memcpy(short_name, thr->name_,
           std::min(strlen(thr->name_), sizeof(short_name) - 1));
    pthread_setname_np(pthread_self(), short_name);
    t_curr_thread_ = thr;
    thr->entry_(thr->ctxt_);
    t_curr_thread_ = nullptr;

    std::unique_lock<std::mutex> lk(thr->lock_);
    // Changed under lock_, so destroy sees the thread either as running, and leaves the release to
    // it, or as ended, and joins it.
    thr->running_ = false;
    thr->ended_cv_.notify_all();
    if (!thr->finished_) {
        return nullptr;    // destroy joins and releases it
    }
    // Threads woken from wait() still use lock_ and waiters_, so the object has to outlive the
    // last of them.
    thr->ended_cv_.wait(lk, [thr] { return thr->waiters_ == 0; });
    // No one will join this thread, so it is detached for its resources to be freed when it exits.
    pthread_detach(pthread_self());
    // The mutex is part of the object and must not be held when that is deleted.
    lk.unlock();
    callrecord::record("thread::release",
                       std::string("name=") + thr->name_ +
                           " id=" + std::to_string(thr->thread_id_),
                       0);
    delete thr;
    return nullptr;
}

sdk_ret_t
thread::start (void *ctxt)
{
    return logged("thread::start", this, [this, ctxt] {
        // Held across pthread_create: the new thread may reach its entry at once, but cannot mark
        // its end in run_ before started_ and pthread_id_ are set.
        std::lock_guard<std::mutex> lk(lock_);
        // Nothing clears started_, so an object runs its entry at most once, even after that has
        // returned.
        if (started_) {
            return SDK_RET_INVALID_OP;
        }
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        if (cores_mask_) {
            cpu_set_t set;
            CPU_ZERO(&set);
            // Unusable CPUs are dropped: mask 0x6 with 0x3 usable leaves 0x2, which pins the
            // thread to CPU 1.
            const uint64_t cpus = cores_mask_ & usable_cpus();
            for (int cpu = 0; cpu < 64; cpu++) {
                if (cpus & (1ull << cpu)) {
                    CPU_SET(cpu, &set);
                }
            }
            pthread_attr_setaffinity_np(&attr, sizeof(set), &set);
        }
        if (sched_policy_ != SCHED_OTHER) {
            sched_param param = {};
            param.sched_priority = static_cast<int>(prio_);
            // Without this the new thread would inherit its creator's policy and priority, and the
            // two settings below would be ignored.
            pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
            pthread_attr_setschedpolicy(&attr, sched_policy_);
            pthread_attr_setschedparam(&attr, &param);
        }
        // Stored before the thread exists, because run_ reads it without the lock.
        ctxt_ = ctxt;
        running_ = true;
        const int rc = pthread_create(&pthread_id_, &attr, run_, this);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            // started_ is still false here, so start may be tried again after a failure.
            running_ = false;
            return SDK_RET_ERR;
        }
        started_ = true;
        return SDK_RET_OK;
    });
}

// A request changes a flag under the lock; the thread hears of it after.
sdk_ret_t
thread::request_ (const char *call, bool need_running, bool *flag, bool value)
{
    const sdk_ret_t ret = logged(call, this, [=, this] {
        std::lock_guard<std::mutex> lk(lock_);
        // suspend and resume_req need a running thread. stop does not: made before start, it stays
        // set, and the entry finds it when it runs.
        if (need_running && !running_) {
            return SDK_RET_INVALID_OP;
        }
        *flag = value;
        return SDK_RET_OK;
    });
    if (ret == SDK_RET_OK) {
        requests_changed_();
    }
    return ret;
}

sdk_ret_t
thread::stop (void)
{
    return request_("thread::stop", false, &stop_req_, true);
}

sdk_ret_t
thread::suspend (void)
{
    return request_("thread::suspend", true, &suspend_req_, true);
}

sdk_ret_t
thread::resume_req (void)
{
    return request_("thread::resume_req", true, &suspend_req_, false);
}

sdk_ret_t
thread::wait (void)
{
    return logged("thread::wait", this, [this] {
        std::unique_lock<std::mutex> lk(lock_);
        // pthread_id_ means something only once the thread was created, so running_ is tested
        // first.
        if (running_ && pthread_equal(pthread_id_, pthread_self())) {
            return SDK_RET_INVALID_OP;    // it would wait for itself
        }
        waiters_++;
        // Returns at once for a thread that has ended or was never started.
        ended_cv_.wait(lk, [this] { return !running_; });
        // The count drops and the notification goes out under one hold of lock_, so run_ cannot
        // free ended_cv_ while it is still being notified.
        waiters_--;
        ended_cv_.notify_all();    // a finished thread waits for its waiters
        return SDK_RET_OK;
    });
}

uint32_t
thread::waiting (void) const
{
    std::lock_guard<std::mutex> lk(lock_);
    return waiters_;
}

void
thread::punch_heartbeat (void)
{
    timespec now = {};
    // Monotonic time does not jump when the wall clock is set; compare it with readings of the
    // same clock.
    clock_gettime(CLOCK_MONOTONIC, &now);
    {
        std::lock_guard<std::mutex> lk(lock_);
        hb_ts_ = now;
    }
    callrecord::record("thread::punch_heartbeat",
                       std::string("name=") + name_ +
                           " id=" + std::to_string(thread_id_),
                       0);
}

timespec
thread::heartbeat_ts (void) const
{
    // Copied under the lock so that seconds and nanoseconds belong to the same heartbeat.
    std::lock_guard<std::mutex> lk(lock_);
    return hb_ts_;
}

bool
thread::is_running (void) const
{
    std::lock_guard<std::mutex> lk(lock_);
    return running_;
}

bool
thread::ready (void) const
{
    std::lock_guard<std::mutex> lk(lock_);
    return ready_;
}

void
thread::set_ready (bool ready)
{
    std::lock_guard<std::mutex> lk(lock_);
    ready_ = ready;
}

bool
thread::suspended (void) const
{
    std::lock_guard<std::mutex> lk(lock_);
    return suspended_;
}

// Separate from the request: suspend and resume_req change suspend_req_ and leave suspended_ as it
// is.
void
thread::set_suspended (bool suspended)
{
    std::lock_guard<std::mutex> lk(lock_);
    suspended_ = suspended;
}

bool
thread::stop_requested (void) const
{
    std::lock_guard<std::mutex> lk(lock_);
    return stop_req_;
}

bool
thread::suspend_requested (void) const
{
    std::lock_guard<std::mutex> lk(lock_);
    return suspend_req_;
}

}    // namespace sdk::lib
