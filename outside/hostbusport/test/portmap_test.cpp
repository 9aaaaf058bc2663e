/*
 * Checks the table of hosts and ports: lookups both ways, the order of visiting, and that refused
 * entries change nothing. The table is shared by the whole process, so the fixture empties it
 * before each test.
 */
#include "pcieport/portmap.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

class PortMapTest : public ::testing::Test {
protected:
    void SetUp() override { portmap_init(); }
};

// Works with either foreach function, since both have the same shape; the vector travels through
// the untyped argument.
std::vector<int>
visited (void (*foreach)(void (*)(int, void *), void *))
{
    std::vector<int> seen;
    foreach([](int n, void *arg) { static_cast<std::vector<int> *>(arg)->push_back(n); }, &seen);
    return seen;
}

TEST_F(PortMapTest, HostsAndPortsConvertBothWays)
{
    // The fields are host, port, generation and width, so host 1 sits on port 4 and host 0 on port
    // 2. The higher pair is added first to make the order checks mean something.
    const pciemgr_port_spec_t specs[] = {{1, 4, 4, 16}, {0, 2, 3, 8}};
    for (const auto &s : specs) {
        ASSERT_EQ(portmap_addhost(&s), 0);
    }
    EXPECT_EQ(portmap_portmask(), 0x14u);
    EXPECT_EQ(portmap_pcieport(1), 4);
    EXPECT_EQ(portmap_pcieport(0), 2);
    EXPECT_EQ(portmap_pcieport(2), -1);
    EXPECT_EQ(portmap_hostport(4), 1);
    EXPECT_EQ(portmap_hostport(3), -1);
    // Port 8 is one past the last, port 3 above is valid but unmapped; both answer -1.
    EXPECT_EQ(portmap_hostport(8), -1);
    pciemgr_port_spec_t got{};
    ASSERT_EQ(portmap_getspec(2, &got), 0);
    EXPECT_EQ(got.gen, 3);
    EXPECT_EQ(got.width, 8);
    EXPECT_LT(portmap_getspec(3, &got), 0);
    // Ascending order, whatever the order of adding.
    EXPECT_EQ(visited(portmap_foreach_port), (std::vector<int>{2, 4}));
    EXPECT_EQ(visited(portmap_foreach_host), (std::vector<int>{0, 1}));
    portmap_init();
    EXPECT_EQ(portmap_portmask(), 0u);
}

TEST_F(PortMapTest, RefusedEntriesLeaveTheMapAsItWas)
{
    const pciemgr_port_spec_t first{0, 0, 4, 16};
    ASSERT_EQ(portmap_addhost(&first), 0);
    // Each row breaks one rule and keeps the others, so a refusal can only come from the rule
    // named.
    const struct {
        const char *why;
        pciemgr_port_spec_t spec;
    } refused[] = {
        {"port mapped", {1, 0, 4, 16}},   {"host mapped", {0, 1, 4, 16}},
        {"port 8", {1, 8, 4, 16}},        {"host -1", {-1, 1, 4, 16}},
        {"gen 0", {1, 1, 0, 16}},         {"gen 5", {1, 1, 5, 16}},
        {"width 12", {1, 1, 4, 12}},      {"width 64", {1, 1, 4, 64}},
        {"width 0", {1, 1, 4, 0}},
    };
    for (const auto &r : refused) {
        EXPECT_LT(portmap_addhost(&r.spec), 0) << r.why;
    }
    EXPECT_LT(portmap_addhost(nullptr), 0);
    EXPECT_EQ(portmap_portmask(), 0x1u);
    EXPECT_EQ(portmap_hostport(0), 0);
}

}    // namespace
