#include "qdx_ms/routing.hpp"

#include <atomic>
#include <chrono>
#include <thread>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/thread/thread.hpp"

namespace qdx_ms {

namespace {

// How often the idle routing thread looks whether it should stop: the
// thread library gives a plain thread no other word of it.
constexpr auto k_stop_poll = std::chrono::milliseconds(5);

std::atomic<bool> g_metrics_up{false};

}    // namespace

void *
qdx_ms_thread_init (void *)
{
    sdk::lib::thread *self = sdk::lib::thread::t_curr_thread_;
    callrecord::record("qdx_ms_thread_init", "", self ? 0 : 1);
    if (!self) {
        return nullptr;    // not a thread of the thread library
    }
    self->set_ready(true);
    while (!self->stop_requested()) {
        std::this_thread::sleep_for(k_stop_poll);
    }
    self->set_ready(false);
    return nullptr;
}

void
qdx_ms_metrics_hal_init (void)
{
    g_metrics_up = true;
    callrecord::record("qdx_ms_metrics_hal_init", "", 0);
}

void
qdx_ms_metrics_hal_deinit (void)
{
    g_metrics_up = false;
    callrecord::record("qdx_ms_metrics_hal_deinit", "", 0);
}

namespace test {

bool
metrics_hal_up (void)
{
    return g_metrics_up;
}

void
reset (void)
{
    g_metrics_up = false;
}

}    // namespace test

}    // namespace qdx_ms
