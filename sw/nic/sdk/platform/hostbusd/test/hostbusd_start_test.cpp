#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "hostbusd/hostbusd.hpp"

namespace {

std::atomic<int> g_started{0};

void
started (void)
{
    g_started++;
}

// The start reports once, and the loop then keeps waiting: the thread
// stays in it for the life of the process.
TEST(HostbusdStart, ReportsOnceAndKeepsRunning)
{
    std::thread server([] { hostbusd_start(started); });
    server.detach();
    for (int i = 0; i < 5000 && g_started == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(g_started, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(g_started, 1);
}

}    // namespace
