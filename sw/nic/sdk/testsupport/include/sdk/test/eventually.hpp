// Waiting for another thread's work without sleeping a fixed time.
#pragma once

#include <sched.h>

#include <chrono>

namespace sdk::test {

// Waits, yielding the processor, until pred holds; false after 10 seconds.
template <typename pred_t>
bool
eventually (pred_t pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        sched_yield();
    }
    return true;
}

}    // namespace sdk::test
