/*
 * Gives the health check its time in microseconds, from the monotonic clock or, once a test
 * switches over, from a counter that moves only when told to.
 */
#include "sdk/platform/sysmon/pcie_health_clock.hpp"

#include <atomic>
#include <ctime>

#include "pcie_health.hpp"

namespace {

std::atomic<bool> g_test_clock{false};
std::atomic<uint64_t> g_test_now_us{0};

}    // namespace

namespace sysmon {

uint64_t
pcie_health_now_us (void)
{
    if (g_test_clock) {
        return g_test_now_us;
    }
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}    // namespace sysmon

namespace sysmon::test {

void
pcie_clock_use_test (uint64_t start_us)
{
    // Set before the switch, so a reader that sees the test clock on also sees its start time.
    g_test_now_us = start_us;
    g_test_clock = true;
}

void
pcie_clock_advance_s (uint64_t seconds)
{
    g_test_now_us += seconds * 1000000;
}

void
pcie_clock_use_real (void)
{
    g_test_clock = false;
}

}    // namespace sysmon::test
