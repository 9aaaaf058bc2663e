// How a host driver waits for the card: what it does between two looks at
// the word it waits on, and how long it waits before it gives up.
//
// In the device manager's own process the driver runs the manager's loop
// itself, so that the card side serves while the driver waits; from another
// thread or process it only looks again after a short pause.
#pragma once

#include <chrono>
#include <functional>

struct ev_loop;

namespace hostsim {

constexpr std::chrono::milliseconds DEFAULT_WAIT_LIMIT{5000};

struct wait_policy {
    std::function<void()> step;         // between two looks
    std::chrono::nanoseconds limit;     // since the first look
};

// One non-blocking pass of the loop between two looks.
wait_policy run_loop(struct ev_loop *loop,
                     std::chrono::nanoseconds limit = DEFAULT_WAIT_LIMIT);

// A processor pause between two looks, for a card served elsewhere.
wait_policy poll(std::chrono::nanoseconds limit = DEFAULT_WAIT_LIMIT);

// Looks until ready() holds or the limit has passed; ready's last answer.
bool wait_until(const wait_policy &wait, const std::function<bool()> &ready);

}    // namespace hostsim
