#include "hostsim/wait_policy.hpp"

#include <ev.h>

#include <thread>

namespace hostsim {

wait_policy
run_loop (struct ev_loop *loop, std::chrono::nanoseconds limit)
{
    return {[loop] { ev_run(loop, EVRUN_NOWAIT); }, limit};
}

wait_policy
poll (std::chrono::nanoseconds limit)
{
    // A yield rather than a spin: the card's side may share this core.
    return {[] { std::this_thread::yield(); }, limit};
}

bool
wait_until (const wait_policy &wait, const std::function<bool()> &ready)
{
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return ready();
        }
        wait.step();
    }
    return true;
}

}    // namespace hostsim
