// Waiting for another thread's or process's work without sleeping a fixed
// time, and without waiting for ever: a test whose wait runs out fails with
// its own message instead of hanging until CTest's timeout.
#pragma once

#include <sched.h>

#include <chrono>

namespace sdk::test {

// Waits, yielding the processor, until pred holds; false when it still does
// not after `within` (10 seconds unless given). A predicate may do a step of
// the work itself, such as running a loop once without waiting.
template <typename pred_t>
bool
eventually (pred_t pred, std::chrono::milliseconds within = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + within;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) {
            return pred();    // a last look, should this thread have been held up
        }
        sched_yield();
    }
    return true;
}

}    // namespace sdk::test
