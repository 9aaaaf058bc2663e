// Test helpers: a thread that runs its own libev loop as one IPC client,
// and an inbox that handlers fill from their loops.
#pragma once

#include <ev.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/ipc.hpp"

namespace ipc_test {

// A copy of what a handler was given, plus the thread it ran on, so a test can examine it after
// the message is gone.
struct received_s {
    uint32_t code;
    std::string payload;
    uint32_t sender;
    std::thread::id thread;
};

// Loop threads add and the test's thread reads, so mu_ guards got_ throughout and readers get
// copies.
class inbox {
public:
    void add(const sdk::ipc::ipc_msg_ptr &msg)
    {
        std::lock_guard<std::mutex> lock(mu_);
        if (msg == nullptr) {
            got_.push_back({0, "<none>", 0, std::this_thread::get_id()});
        } else {
            auto bytes = static_cast<const char *>(msg->data());
            // With no data the length is forced to 0, since a string can't be built from a null
            // pointer and a nonzero length.
            got_.push_back({msg->code(), std::string(bytes, bytes ? msg->length() : 0),
                            msg->sender(), std::this_thread::get_id()});
        }
        cv_.notify_all();
    }
    // What has come once `count` messages are in, or after a generous wait.
    std::vector<received_s> wait_for(size_t count)
    {
        std::unique_lock<std::mutex> lock(mu_);
        // The condition also holds for messages that came before the wait began. On a timeout
        // fewer than `count` are returned, so callers check the size.
        cv_.wait_for(lock, std::chrono::seconds(10), [&] { return got_.size() >= count; });
        return got_;
    }
    std::vector<received_s> now(void)
    {
        std::lock_guard<std::mutex> lock(mu_);
        return got_;
    }
    // A handler that files every message into the inbox given as context.
    static void file(sdk::ipc::ipc_msg_ptr msg, const void *ctx)
    {
        static_cast<inbox *>(const_cast<void *>(ctx))->add(msg);
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<received_s> got_;
};

class loop_thread {
public:
    explicit loop_thread(uint32_t client_id) : loop_(ev_loop_new(EVFLAG_AUTO))
    {
        ev_async_init(&call_, on_call);
        call_.data = this;
        // Started before the thread runs: ev_run returns at once when no watcher is active, and
        // this one keeps the loop going even if attaching failed.
        ev_async_start(loop_, &call_);
        std::promise<sdk::sdk_ret_t> attached;
        auto result = attached.get_future();
        thread_ = std::thread([this, client_id, &attached] {
            attached.set_value(sdk::ipc::ipc_init_ev(client_id, loop_));
            ev_run(loop_);
            sdk::ipc::ipc_exit();
        });
        init_result_ = result.get();
    }
    // The break has to happen on the loop's own thread, hence run. The loop is destroyed only
    // after the join, because the thread still calls ipc_exit once ev_run returns.
    ~loop_thread()
    {
        run([this] { ev_break(loop_, EVBREAK_ALL); });
        thread_.join();
        ev_loop_destroy(loop_);
    }
    loop_thread(const loop_thread &) = delete;
    loop_thread &operator=(const loop_thread &) = delete;

    sdk::sdk_ret_t init_result(void) const { return init_result_; }
    std::thread::id id(void) const { return thread_.get_id(); }

    // Runs fn on the loop's thread and waits for it.
    template <typename Fn>
    auto run(Fn fn) -> decltype(fn())
    {
        // The task stays on this stack and the queue holds just a reference to it, which is valid
        // because get() blocks until the task has run. Never call run from the loop's own thread:
        // it would wait for itself.
        std::packaged_task<decltype(fn())()> task(std::move(fn));
        auto done = task.get_future();
        {
            std::lock_guard<std::mutex> lock(mu_);
            calls_.emplace_back([&task] { task(); });
        }
        // Wakes the loop from another thread. Several sends may merge into one wakeup, so on_call
        // takes the whole queue.
        ev_async_send(loop_, &call_);
        return done.get();
    }

private:
    static void on_call(struct ev_loop *, ev_async *w, int)
    {
        auto self = static_cast<loop_thread *>(w->data);
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> lock(self->mu_);
            // Emptied under the lock but run outside it, so other threads can queue calls
            // meanwhile.
            calls.swap(self->calls_);
        }
        for (auto &fn : calls) {
            fn();
        }
    }

    struct ev_loop *loop_;
    ev_async call_;
    std::mutex mu_;
    std::deque<std::function<void()>> calls_;
    std::thread thread_;
    sdk::sdk_ret_t init_result_ = sdk::SDK_RET_ERR;
};

}    // namespace ipc_test
