/*
 * Tells whether the device manager's entries are registered and lets threads wait for its
 * initialisation. The flag is set under the lock and not reset here, so a wait that starts after
 * the signal still succeeds.
 */
#include "api/device_manager.hpp"

#include <condition_variable>
#include <mutex>

#include "qdx/service_entries.hpp"

namespace api {

namespace {

std::mutex g_init_lock;
std::condition_variable g_init_cv;
bool g_init_done = false;    // under g_init_lock

}    // namespace

bool
device_manager_present (void)
{
    return core::service_entries().rareva.init != nullptr;
}

void
device_manager_init_signal (void)
{
    {
        std::lock_guard<std::mutex> lk(g_init_lock);
        g_init_done = true;
    }
    g_init_cv.notify_all();
}

bool
device_manager_init_wait (std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lk(g_init_lock);
    // The predicate is tested before sleeping and after each wake, so a spurious wake does not end
    // the wait early.
    return g_init_cv.wait_for(lk, limit, [] { return g_init_done; });
}

}    // namespace api
