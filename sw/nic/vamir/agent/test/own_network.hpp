// A test program that serves on the agent's fixed gRPC port runs in a
// network namespace of its own (root only), where the port is its own.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include "odds/netif.hpp"

namespace agent_test {

class own_network : public ::testing::Environment {
public:
    void SetUp() override
    {
        usable() = geteuid() == 0 && unshare(CLONE_NEWNET) == 0 && netif_up("lo") == 0;
    }
    // False until set up, and without root.
    static bool &usable(void)
    {
        static bool usable = false;
        return usable;
    }
};

inline const auto *g_own_network = ::testing::AddGlobalTestEnvironment(new own_network);

}    // namespace agent_test
