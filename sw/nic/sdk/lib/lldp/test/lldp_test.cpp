/*
 * Runs the LLDP status and statistics readers against a fake client program and checks the records
 * they fill, their return codes and their traces. The fixture points the process-wide client path
 * at the fake, and environment variables, inherited by the child process, tell it which answers to
 * give, how to exit and where to log its arguments. Tests switch answers between calls while
 * status_ carries over, so what one call leaves behind can be checked after the next.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/lib/lldp/lldp.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

using namespace sdk::lib;

namespace {

// The readers over the fake client's canned answers.
class LldpTest : public ::testing::Test {
protected:
    // The good answers with exit status 0 are the default; a test overrides them by calling
    // answers() again.
    void SetUp() override
    {
        lldpcli_path = FAKE_LLDPCLI;
        args_file_ = dir_.path() + "/args";
        setenv("FAKE_LLDPCLI_ARGS", args_file_.c_str(), 1);
        answers("peer", 0);
    }
    // The client path is a global that outlives the fixture, so it is put back; the environment
    // variables stay set and the next SetUp overwrites them.
    void TearDown() override { lldpcli_path = LLDPCLI_DEFAULT_PATH; }

    static void answers(const char *set, int exit_status)
    {
        setenv("FAKE_LLDPCLI_DIR", (std::string(LLDP_DATA) + "/" + set).c_str(), 1);
        setenv("FAKE_LLDPCLI_EXIT", std::to_string(exit_status).c_str(), 1);
    }
    // One argument per line, in the order the client ran; the log adds up over the runs of a test,
    // and a missing log gives an empty vector.
    std::vector<std::string> args(void)
    {
        std::ifstream in(args_file_);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            lines.push_back(l);
        }
        return lines;
    }

    sdk::test::temp_dir dir_{"linkpeer_test"};
    std::string args_file_;
    if_lldp_status_s status_;
};

TEST_F(LldpTest, NeighbourAndLocalRecords)
{
    ASSERT_EQ(if_lldp_status_get("uplink0", &status_), sdk::SDK_RET_OK);
    const if_lldp_info_s &n = status_.neighbor_status;
    EXPECT_STREQ(n.ifname, "uplink0");
    EXPECT_EQ(n.rid, 7u);
    EXPECT_EQ(n.proto, LLDP_PROTO_CDPV2);
    EXPECT_EQ(n.age, "0 day, 01:02:03");
    EXPECT_STREQ(n.sysname, "core-switch");
    EXPECT_EQ(n.chassis_id_type, LLDP_ID_TYPE_LOCAL);
    EXPECT_STREQ(n.chassis_id, "switch-7");
    // 600 characters: the first 511 are kept.
    std::string descr(n.sysdescr);
    EXPECT_EQ(descr.size(), 511u);
    EXPECT_EQ(descr.substr(0, 3), "abc");
    // Index 510 is the last character kept: 510 % 26 is 16, so the repeating alphabet must stand
    // at 'q' there.
    EXPECT_EQ(descr[510], static_cast<char>('a' + 510 % 26));
    EXPECT_EQ(n.mgmt_ip, 0x0A000001u);
    ASSERT_EQ(n.num_caps, 2);
    EXPECT_EQ(n.caps[0].cap_type, LLDP_CAP_BRIDGE);
    EXPECT_EQ(n.caps[0].cap_enabled, 1);
    EXPECT_EQ(n.caps[1].cap_type, LLDP_CAP_ROUTER);
    EXPECT_EQ(n.caps[1].cap_enabled, 0);
    EXPECT_EQ(n.port_id_type, LLDP_ID_TYPE_MAC);
    EXPECT_STREQ(n.port_id, "00:11:22:33:44:55");
    EXPECT_STREQ(n.port_descr, "Ethernet1/7");
    EXPECT_EQ(n.ttl, 90u);    // the interface's own, after the port's 120
    // Ten announced: the first eight kept.
    ASSERT_EQ(n.num_unknown_tlvs, 8);
    // The fields follow the index, so a swapped or repeated slot would show: for i = 3 the subtype
    // is 4, the length 5 and the value 03,ff.
    for (uint32_t i = 0; i < 8; i++) {
        EXPECT_STREQ(n.unknown_tlvs[i].oui, "00,12,0f");
        EXPECT_EQ(n.unknown_tlvs[i].subtype, i + 1);
        EXPECT_EQ(n.unknown_tlvs[i].len, i + 2);
        EXPECT_EQ(n.unknown_tlvs[i].value, "0" + std::to_string(i) + ",ff");
    }

    const if_lldp_info_s &l = status_.local_if_status;
    EXPECT_STREQ(l.sysname, "card");
    EXPECT_EQ(l.rid, 0u);    // only the neighbour query reads it
    EXPECT_EQ(l.proto, LLDP_PROTO_NONE);
    EXPECT_EQ(l.mgmt_ip, 0u);    // an IPv6 address
    ASSERT_EQ(l.num_caps, 2);
    // A capability of type NONE still takes a slot and keeps its enabled flag.
    EXPECT_EQ(l.caps[1].cap_type, LLDP_CAP_NONE);
    EXPECT_EQ(l.caps[1].cap_enabled, 1);
    EXPECT_EQ(l.port_id_type, LLDP_ID_TYPE_IFNAME);
    EXPECT_EQ(l.ttl, 120u);
    EXPECT_EQ(l.num_unknown_tlvs, 0);
}

TEST_F(LldpTest, TheInterfaceNameIsOneArgument)
{
    // Through a shell this name would split at the space and run touch after the semicolon; as one
    // argument it reaches the client unchanged.
    const std::string name = "up link;touch " + dir_.path() + "/planted";
    ASSERT_EQ(if_lldp_status_get(name, &status_), sdk::SDK_RET_OK);
    if_lldp_stats_s stats = {};
    ASSERT_EQ(if_lldp_stats_get(name, &stats), sdk::SDK_RET_OK);
    // A status query runs the client twice, neighbours first and then the local interface; a
    // statistics query runs it once.
    EXPECT_EQ(args(), (std::vector<std::string>{
                          "show", "neighbors", "ports", name, "-f", "json0",
                          "show", "interface", "ports", name, "-f", "json0",
                          "show", "statistics", "ports", name, "-f", "json0",
                      }));
    std::ifstream planted(dir_.path() + "/planted");
    EXPECT_FALSE(planted.good());
}

TEST_F(LldpTest, FailuresAreReportedAfterTheirTraces)
{
    sdk::test::trace_capture trace;
    // No client at all: an empty answer, the record cleared.
    lldpcli_path = dir_.path() + "/no-such-lldpcli";
    // Filled with x so that the empty name below proves the call cleared the record.
    memset(&status_.neighbor_status.sysname, 'x', 8);
    EXPECT_EQ(if_lldp_status_get("uplink0", &status_), sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace.logged("popen failed...skip lldp query"));
    EXPECT_TRUE(trace.logged("Error parsing lldp status json"));
    EXPECT_STREQ(status_.neighbor_status.sysname, "");
    EXPECT_STREQ(status_.local_if_status.ifname, "");

    // A client that fails after answering: what it said is kept.
    lldpcli_path = FAKE_LLDPCLI;
    answers("peer", 1);
    EXPECT_EQ(if_lldp_status_get("uplink0", &status_), sdk::SDK_RET_ERR);
    EXPECT_STREQ(status_.neighbor_status.sysname, "core-switch");

    // Not JSON, or cut short.
    trace.clear();
    answers("broken", 0);
    EXPECT_EQ(if_lldp_status_get("uplink0", &status_), sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace.logged("Error parsing lldp status json"));
    // The previous call left core-switch here, so an empty name shows that old contents go even
    // when nothing can be parsed.
    EXPECT_STREQ(status_.neighbor_status.sysname, "");
    EXPECT_STREQ(status_.local_if_status.ifname, "");

    // A key missing where the reader needs it: what came before stays.
    trace.clear();
    answers("unreadable", 0);
    EXPECT_EQ(if_lldp_status_get("uplink0", &status_), sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace.logged("  No interface entry"));
    EXPECT_TRUE(trace.logged("Error reading lldp status json"));
    EXPECT_STREQ(status_.neighbor_status.sysname, "half");
    EXPECT_EQ(status_.neighbor_status.num_caps, 1);
    EXPECT_EQ(status_.neighbor_status.proto, LLDP_PROTO_LLDP);
    EXPECT_STREQ(status_.local_if_status.sysname, "card");
}

TEST_F(LldpTest, Counters)
{
    if_lldp_stats_s stats = {};
    stats.delete_cnt = 77;    // not reported: kept
    ASSERT_EQ(if_lldp_stats_get("uplink0", &stats), sdk::SDK_RET_OK);
    EXPECT_EQ(stats.tx, 12u);
    EXPECT_EQ(stats.rx, 9u);
    EXPECT_EQ(stats.rx_discarded_cnt, 1u);
    EXPECT_EQ(stats.rx_unrecognized_cnt, 2u);
    EXPECT_EQ(stats.ageout_cnt, 3u);
    EXPECT_EQ(stats.insert_cnt, 4u);
    EXPECT_EQ(stats.delete_cnt, 77u);

    sdk::test::trace_capture trace;
    answers("broken", 0);
    EXPECT_EQ(if_lldp_stats_get("uplink0", &stats), sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace.logged("Error reading lldp stats json"));
    // tx goes from 12 to 5 although the call fails: counters read before the failure are stored.
    EXPECT_EQ(stats.tx, 5u);
    EXPECT_EQ(stats.rx, 9u);

    answers("peer", 3);
    EXPECT_EQ(if_lldp_stats_get("uplink0", &stats), sdk::SDK_RET_ERR);
    answers("unreadable", 0);    // no statistics answer at all
    trace.clear();
    EXPECT_EQ(if_lldp_stats_get("uplink0", &stats), sdk::SDK_RET_ERR);
    EXPECT_TRUE(trace.logged("Error parsing lldp stats json"));
}

TEST(CmdExec, ReadsAllTheOutputThroughTheShell)
{
    // The loop and $(seq 100) need a shell to expand them. Each line is 9 bytes with its newline,
    // so 100 lines give 900 bytes and the last starts at 891.
    std::string out = cmd_exec("for i in $(seq 100); do printf 'line %03d\\n' $i; done");
    EXPECT_EQ(out.size(), 900u);
    EXPECT_EQ(out.substr(0, 9), "line 001\n");
    EXPECT_EQ(out.substr(891), "line 100\n");
    EXPECT_EQ(cmd_exec("true"), "");
}

}    // namespace
