// A libev loop on a processor of its own until the scope ends.
#pragma once

#include <ev.h>

#include <thread>

#include "cpu_pin.hpp"

// Runs the caller's loop on a second thread and ends it through an async watcher, whose callback
// breaks the loop from inside.
class loop_thread {
public:
    loop_thread(struct ev_loop *loop, int cpu) : loop_(loop)
    {
        ev_async_init(&stop_, [](struct ev_loop *l, ev_async *, int) { ev_break(l); });
        ev_async_start(loop_, &stop_);
        thread_ = std::thread([this] { ev_run(loop_, 0); });
        pin_thread(thread_.native_handle(), cpu);
    }
    ~loop_thread()
    {
        // ev_async_send may be called from another thread; ev_async_stop may not, so it waits for
        // the join.
        ev_async_send(loop_, &stop_);
        thread_.join();
        ev_async_stop(loop_, &stop_);
    }
    loop_thread(const loop_thread &) = delete;
    loop_thread &operator=(const loop_thread &) = delete;

private:
    struct ev_loop *loop_;
    ev_async stop_{};
    std::thread thread_;
};
