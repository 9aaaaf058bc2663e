// The command table, dispatch, help, the port map and the runner.
#include <gtest/gtest.h>
#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "catalog_dir.hpp"
#include "hostbusctl/cmd.hpp"
#include "hostbusctl/ports.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/test/captured.hpp"

namespace {

using namespace hostbusctl_test;
using sdk::test::captured;
using sdk::test::captured_s;

// A command of this test: checks the port of its -p option (the default
// port without one) and prints it, so that it can run several times
// through the runner.
void
portprobe_cmd (int argc, char *argv[])
{
    // The default port is printed without a check; only a port given with -p goes through
    // port_check().
    int port = hostbusctl::default_port();
    int opt;
    while ((opt = getopt(argc, argv, "p:")) != -1) {
        if (opt == 'p') {
            // Base 0 takes decimal, hex and octal, and a minus sign passes through, so that the
            // tests can hand negative ports to port_check().
            port = static_cast<int>(strtol(optarg, nullptr, 0));
            // For a refused port this call does not come back: the tests expect status 1 and no
            // "port" line.
            hostbusctl::port_check(port);
        }
    }
    printf("port %d\n", port);
}

// The command lands in the same table as the program's own, so TABLE_ORDER has to list it, at its
// end.
HOSTBUSCTL_COMMAND(portprobe, "test: check a port", "portprobe [-p <port>]\n", portprobe_cmd);

// The exact order of the table before any sorting. It is not alphabetical ("devintr" stands before
// "dev"), and a command added, removed or moved has to be changed here too.
const std::vector<std::string> TABLE_ORDER = {
    "aximst",   "bar",       "cfg",     "counters",  "dberr",       "devintr",     "dev",
    "hdrt",     "healthdump", "healthdetails", "linkpoll", "pciemgr", "help",      "spmt",
    "pmt",      "portaer",   "portcfg", "portmap",   "portstats",   "ports",       "port",
    "prt",      "rawtlp",    "itr_rwhdr", "sbus_rw", "serdesint",   "serdesfw",    "stats",
    "techsupport", "vpd",    "portprobe",
};

// Calls the dispatcher the way main() would. The words are taken by value because argv needs
// writable strings that live until the call returns. The closing null pointer is not counted in
// argc, and the first word stands for the program's name.
int
dispatch (std::vector<std::string> words)
{
    std::vector<char *> argv;
    for (std::string &w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    return hostbusctl::cmd_dispatch(static_cast<int>(words.size()), argv.data());
}

// Error lines kept by keep_error(). A body run by captured() has a process of its own, so lines
// logged there have to be printed there; this process never sees them.
std::vector<std::string> g_log;

void
keep_error (const char *fmt, va_list ap)
{
    char text[1024];
    // A message longer than the buffer is cut, not overrun.
    vsnprintf(text, sizeof(text), fmt, ap);
    g_log.push_back(text);
}

const pciesys_logger_t KEEP_ERRORS = {nullptr, nullptr, nullptr, keep_error, nullptr};

TEST(CommandTable, KeepsTheOrderOfItsSourcesUntilHelpSortsIt)
{
    std::vector<std::string> names;
    for (const hostbusctl::cmd_t &cmd : hostbusctl::cmdtab()) {
        names.push_back(cmd.name);
    }
    EXPECT_EQ(names, TABLE_ORDER);

    // Help runs in the captured process, so its sorting leaves this process's table in source
    // order.
    const captured_s run = captured([] {
        hostbusctl::cmd_run("hostbusctl help");
        return 0;
    });
    std::vector<std::string> sorted = TABLE_ORDER;
    std::sort(sorted.begin(), sorted.end());
    std::string expected = "Usage: hostbusctl <cmd>[args...]\nAvailable commands:\n";
    for (const std::string &name : sorted) {
        // The descriptions come from the table itself, so the loop proves the order and layout but
        // could not notice a wrong text. The two literal lines at the end cover that.
        const hostbusctl::cmd_t *cmd = hostbusctl::cmd_find(name.c_str());
        ASSERT_NE(cmd, nullptr) << name;
        char line[256];
        snprintf(line, sizeof(line), "    %-16s %s\n", cmd->name, cmd->desc);
        expected += line;
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(run.out.find("    pciemgr          pciemgr interface\n"), std::string::npos);
    EXPECT_NE(run.out.find("    techsupport      collect pcie techsupport\n"), std::string::npos);
}

TEST(CommandTable, WithoutACommandWordTheProgramListsTheCommands)
{
    const captured_s help = captured([] { return dispatch({"hostbusctl", "help"}); });
    const captured_s bare = captured([] { return dispatch({"hostbusctl"}); });
    EXPECT_EQ(bare.status, 0);
    EXPECT_EQ(bare.out, help.out);
    // Comparing the two outputs alone would also pass if both were empty. rfind() with position 0
    // tests for a prefix.
    EXPECT_EQ(bare.out.rfind("Usage: hostbusctl <cmd>[args...]\n", 0), 0u);
}

TEST(CommandTable, AnUnknownWordFailsAsACommandButNotAsHelpsArgument)
{
    const captured_s as_command = captured([] { return dispatch({"hostbusctl", "frobnicate"}); });
    EXPECT_EQ(as_command.status, 1);
    EXPECT_EQ(as_command.out, "frobnicate: not found\n");

    const captured_s as_help =
        captured([] { return dispatch({"hostbusctl", "help", "frobnicate"}); });
    // The same message as for an unknown command, but help itself succeeded, so the status is 0.
    EXPECT_EQ(as_help.status, 0);
    EXPECT_EQ(as_help.out, "frobnicate: not found\n");

    // Names are compared exactly.
    EXPECT_EQ(captured([] { return dispatch({"hostbusctl", "Help"}); }).status, 1);
}

TEST(CommandTable, HelpPrintsACommandsUsageAsItStands)
{
    // The usage of "stats" names "counters", and the test pins that text as it is. The extra word
    // after the command name is ignored.
    EXPECT_EQ(captured([] { return dispatch({"hostbusctl", "help", "stats", "extra"}); }).out,
              "Usage: counters [-ac][-p <port>]\n"
              "    -a         show all stats, even if 0\n"
              "    -c         clear all stats to 0\n"
              "    -p <port>  poll port <port> (default port 0)\n\n");
    // The one usage without a line end of its own.
    const std::string serdesfw =
        captured([] { return dispatch({"hostbusctl", "help", "serdesfw"}); }).out;
    EXPECT_TRUE(serdesfw.ends_with("use port (default port)\n")) << serdesfw;
}

class PortMap : public ::testing::Test {
protected:
    // The call log has to be on before a test counts calls, and g_log starts empty so that one
    // test's errors don't show in the next.
    void SetUp() override
    {
        callrecord::log_start();
        g_log.clear();
        pciesys_set_logger(&KEEP_ERRORS, 2);
    }
    // Takes the logger out and drops the recorded calls, so that neither reaches a later test.
    void TearDown() override
    {
        pciesys_set_logger(nullptr, 2);
        callrecord::reset();
    }
};

struct port_case_s {
    const char *port;
    bool valid;
};

TEST_F(PortMap, ThePortCheckTakesOnlyMappedPortsBelow32)
{
    // Each entry is host, port, gen and width. Ports 0 and 2 are mapped, which gives the mask 1 <<
    // 0 | 1 << 2 = 0x5 in the error text.
    catalog_dir catalog({{0, 0, 4, 16}, {1, 2, 3, 8}});
    const port_case_s cases[] = {
        {"0", true}, {"2", true}, {"1", false}, {"7", false},
        // Their low five bits name port 0 or 2.
        {"32", false}, {"34", false}, {"-1", false}, {"-30", false},
    };
    for (const port_case_s &c : cases) {
        SCOPED_TRACE(c.port);
        const std::string port = c.port;
        // getopt takes the word after -p as its value even when it begins with a minus sign, so
        // "-1" arrives as a port and not as an option.
        const captured_s run = captured([&] { return dispatch({"x", "portprobe", "-p", port}); });
        if (c.valid) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, "port " + port + "\n");
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, port + ": invalid port (portmask 0x5)\n");
            EXPECT_EQ(run.out, "");
        }
    }
}

TEST_F(PortMap, TheDefaultPortIsHostZerosOrPortZero)
{
    {
        // Host 0 is listed second and sits on port 3, so neither the first entry nor the lowest
        // port is what decides.
        catalog_dir catalog({{1, 0, 4, 16}, {0, 3, 4, 16}});
        EXPECT_EQ(captured([] { return dispatch({"x", "portprobe"}); }).out, "port 3\n");
    }
    {
        // Without a host 0 the default is port 0 even though only port 5 is mapped.
        catalog_dir catalog({{1, 5, 4, 16}});
        EXPECT_EQ(captured([] { return dispatch({"x", "portprobe"}); }).out, "port 0\n");
    }
}

TEST_F(PortMap, IsFilledOncePerProcessOverTheRunnersCommands)
{
    catalog_dir catalog({{0, 0, 4, 16}, {1, 1, 4, 16}});
    const captured_s run = captured([] {
        // The runner's lines begin with the program's name; options are
        // parsed afresh for each.
        hostbusctl::cmd_run("hostbusctl portprobe -p 1");
        // Two spaces and a tab check that the runner splits on runs of blanks.
        hostbusctl::cmd_run("hostbusctl  portprobe\t-p 0");
        hostbusctl::cmd_run("hostbusctl portprobe");
        // The calls are recorded in the captured process, so their number travels back as its
        // status.
        return static_cast<int>(callrecord::calls("portmap_addhost").size());
    });
    EXPECT_EQ(run.out, "port 1\nport 0\nport 0\n");
    // Two catalog entries make two calls. Filling the map for each of the three commands would
    // make six.
    EXPECT_EQ(run.status, 2);
}

TEST_F(PortMap, ARefusedPortLeavesTheMapToBeFilledAgain)
{
    catalog_dir catalog({{0, 0, 4, 16}, {1, 1, 4, 16}});
    const captured_s run = captured([] {
        // The first call is made to fail, so the first setup returns -1. The second must not take
        // the map for filled, and returns 0.
        callrecord::fail_next("portmap_addhost", -1);
        const int first = hostbusctl::portmap_setup();
        const int second = hostbusctl::portmap_setup();
        return first == -1 && second == 0 ? 0 : 1;
    });
    EXPECT_EQ(run.status, 0);
    // Refused once, the whole map is filled again on the next call.
    const captured_s refused = captured([] {
        callrecord::fail_next("portmap_addhost", -1, 2);
        hostbusctl::portmap_setup();
        // g_log was filled in this process, so it is printed here for the parent to compare.
        for (const std::string &line : g_log) {
            printf("%s", line.c_str());
        }
        return 0;
    });
    // The line names the catalog index, host, port, gen and width of the refused entry.
    EXPECT_EQ(refused.out, "portmap_add i 0 h0 p0 gen4x16 failed\n");
    // With the map unfilled every explicit port is refused.
    const captured_s check = captured([] {
        callrecord::fail_next("portmap_addhost", -1);
        // Even port 0, which the catalog maps, is refused: the mask is still 0x0. The return below
        // is not reached, as the status of 1 shows.
        hostbusctl::port_check(0);
        return 0;
    });
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(check.err, "0: invalid port (portmask 0x0)\n");
}

}    // namespace
