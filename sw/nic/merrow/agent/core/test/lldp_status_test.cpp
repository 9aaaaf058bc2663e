// The readers' runs of the client: the gate, the interfaces by index, and
// a client that fails or answers what is no answer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lldp_fixture.hpp"

namespace {

using LldpStatusTest = LldpTest;
using runs_t = std::vector<std::string>;

// A shorter answer than a full one: it has no "via", "age" or "ttl", and its capability list is
// empty. The status read still succeeds with it, so none of these is required.
constexpr char NEIGHBOR[] = R"({"lldp": [{"interface": [{"name": "zhc1", "rid": "2",
    "chassis": [{"id": [{"type": "mac", "value": "aa"}], "name": [{"value": "peer"}],
                 "descr": [{"value": "d"}], "capability": []}],
    "port": [{"id": [{"type": "ifname", "value": "eth3"}], "descr": [{"value": "p"}]}]}]}]})";
// The card's own side, with no "rid". Its names and ids differ from those in NEIGHBOR, so a mix-up
// of the two sides shows in the tests below.
constexpr char OWN[] = R"({"lldp": [{"interface": [{"name": "zhc1",
    "chassis": [{"id": [{"type": "mac", "value": "bb"}], "name": [{"value": "card"}],
                 "descr": [{"value": "d"}], "capability": []}],
    "port": [{"id": [{"type": "mac", "value": "cc"}], "descr": [{"value": "zhc1"}]}]}]}]})";

// One status call runs the client twice, and the comparison of runs() fixes both the order and the
// exact arguments. Each answer has to land in its own half of the status: "peer" in neighbor,
// "card" in local_if.
TEST_F(LldpStatusTest, StatusReadsTheNeighbourThenTheInterface)
{
    answer("neighbors", NEIGHBOR);
    answer("interface", OWN);
    qdx_if_lldp_status_s status = {};
    ASSERT_EQ(core::interface_lldp_status_get(1, &status), sdk::SDK_RET_OK);
    EXPECT_EQ(runs(), (runs_t{"show neighbors ports zhc1 -f json0",
                              "show interface ports zhc1 -f json0"}));
    EXPECT_STREQ(status.neighbor.sys_name, "peer");
    EXPECT_EQ(status.neighbor.router_id, 2u);
    EXPECT_STREQ(status.local_if.sys_name, "card");
    EXPECT_STREQ(status.local_if.port_descr, "zhc1");
}

TEST_F(LldpStatusTest, IndexNamesTheInterface)
{
    const char *names[] = {"zhc0", "zhc1", "oob_mnic0"};
    for (uint16_t i = 0; i < 3; i++) {
        // Clears the record of runs, so that each pass sees its own command alone. No statistics
        // answer is set up and the call's result is ignored, since only the interface name in the
        // command matters here.
        remove(path("runs").c_str());
        qdx_if_lldp_stats_s stats = {};
        core::interface_lldp_stats_get(i, &stats);
        EXPECT_EQ(runs(), runs_t{std::string("show statistics ports ") + names[i] + " -f json0"});
    }
}

TEST_F(LldpStatusTest, ClosedGateOrUnknownIndexRunsNothing)
{
    // The gate opens for LLDP_GATE_OPEN alone: 2 keeps it shut just as 0 does, so a plain non-zero
    // test would not do. Index 3 is one past the last of the three interfaces and is tried with
    // the gate open.
    const struct {
        const char *name;
        uint32_t gate;
        uint16_t index;
    } cases[] = {
        {"gate closed", 0, 0},
        {"gate at another value", 2, 1},
        {"index 3", core::agent_state::LLDP_GATE_OPEN, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        agent_state_.lldp_gate_ = c.gate;
        // The fixture does not reset these counts and earlier tests may have raised them, so they
        // are compared with a snapshot and not with fixed numbers.
        uint64_t status_reads = core::lldp_status_reads();
        uint64_t stats_reads = core::lldp_stats_reads();
        qdx_if_lldp_status_s status = {};
        strcpy(status.local_if.sys_name, "untouched");
        qdx_if_lldp_stats_s stats = {};
        stats.tx_count = 5;
        // A refused read returns SDK_RET_OK and leaves the caller's struct as it was. The return
        // code alone therefore does not tell a caller whether anything was read.
        EXPECT_EQ(core::interface_lldp_status_get(c.index, &status), sdk::SDK_RET_OK);
        EXPECT_EQ(core::interface_lldp_stats_get(c.index, &stats), sdk::SDK_RET_OK);
        EXPECT_STREQ(status.local_if.sys_name, "untouched");
        EXPECT_EQ(stats.tx_count, 5u);
        EXPECT_EQ(core::lldp_status_reads(), status_reads);
        EXPECT_EQ(core::lldp_stats_reads(), stats_reads);
    }
    EXPECT_TRUE(runs().empty());
    // Before the agent state exists the readers are closed too.
    core::g_state = nullptr;
    qdx_if_lldp_stats_s stats = {};
    EXPECT_EQ(core::interface_lldp_stats_get(0, &stats), sdk::SDK_RET_OK);
    EXPECT_TRUE(runs().empty());
}

TEST_F(LldpStatusTest, EachReaderCountsItsLooks)
{
    // Counting goes by call, not by client run or by outcome: two status calls add 2, although one
    // status read may run the client twice, and no answers are set up for any of these calls.
    uint64_t status_reads = core::lldp_status_reads();
    uint64_t stats_reads = core::lldp_stats_reads();
    qdx_if_lldp_status_s status = {};
    qdx_if_lldp_stats_s stats = {};
    core::interface_lldp_status_get(0, &status);
    core::interface_lldp_status_get(2, &status);
    core::interface_lldp_stats_get(1, &stats);
    EXPECT_EQ(core::lldp_status_reads(), status_reads + 2);
    EXPECT_EQ(core::lldp_stats_reads(), stats_reads + 1);
}

TEST_F(LldpStatusTest, FailingClientIsAnError)
{
    // A good answer is in place on purpose: the exit status is checked first, so "peer" must not
    // appear in the status even though the text could be parsed.
    answer("neighbors", NEIGHBOR);
    answer("statistics", "{}");
    exit_with(1);
    qdx_if_lldp_status_s status = {};
    EXPECT_EQ(core::interface_lldp_status_get(0, &status), sdk::SDK_RET_ERR);
    // Its answer is not read, nor the interface asked.
    EXPECT_STREQ(status.neighbor.sys_name, "");
    EXPECT_EQ(runs(), runs_t{"show neighbors ports zhc0 -f json0"});
    EXPECT_NE(logged().find("[interface_lldp_status_get:"), std::string::npos);
    EXPECT_NE(logged().find("lldp show command for neighbors failed for zhc0 with error 1"),
              std::string::npos);

    qdx_if_lldp_stats_s stats = {};
    EXPECT_EQ(core::interface_lldp_stats_get(0, &stats), sdk::SDK_RET_ERR);
    EXPECT_NE(logged().find("lldp stats command failed for zhc0 with error 1"), std::string::npos);

    // A client that cannot be started is reported as error -1, which tells it apart in the log
    // from one that ran and exited with 1.
    core::g_lldpcli_path = path("no-such-lldpcli");
    EXPECT_EQ(core::interface_lldp_stats_get(0, &stats), sdk::SDK_RET_ERR);
    EXPECT_NE(logged().find("lldp stats command failed for zhc0 with error -1"), std::string::npos);
}

TEST_F(LldpStatusTest, UnreadableNeighbourAnswerStillReadsTheInterface)
{
    // Here the client exits 0 but its text does not parse. In contrast to a failing exit, this
    // does not stop the second run: local_if is still filled, and the neighbour's error is what
    // the call returns.
    answer("neighbors", "not json");
    answer("interface", OWN);
    qdx_if_lldp_status_s status = {};
    EXPECT_EQ(core::interface_lldp_status_get(1, &status), sdk::SDK_RET_ERR);
    EXPECT_STREQ(status.local_if.sys_name, "card");

    // An empty answer from a client that exits 0 is no answer either.
    answer("statistics", "");
    qdx_if_lldp_stats_s stats = {};
    EXPECT_EQ(core::interface_lldp_stats_get(1, &stats), sdk::SDK_RET_ERR);
}

}    // namespace
