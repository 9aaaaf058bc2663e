// The debug command line: its commands, the prompt loop and its signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehdevice.hpp"
#include "hostbus/pciehw.hpp"
#include "hostbusd/pciemgrenv.hpp"
#include "hostbusdcli/cli.hpp"
#include "hostbusdcli/hostbusd_main.hpp"
#include "hostbusdcli/logger.hpp"
#include "sdk/lib/syslog_sink.hpp"
#include "sdk/test/captured.hpp"
#include "sdk/test/eventually.hpp"

namespace {

using sdk::test::captured;
using sdk::test::captured_s;

// The lines, each run as the prompt runs it, over a device tree of their
// own; fn then checks what they left: its result is the exit status.
template <typename Fn>
captured_s
run_lines (const std::vector<std::string> &lines, Fn fn)
{
    // Everything runs in a child, so the device tree, the counters and the call record of one case
    // do not reach the next.
    return captured([&] {
        pciemgr_params_t params = {};
        params.cap_gen = 3;
        params.cap_width = 4;
        if (pciehdev_open(&params) != 0 || pciehdevice_init() != 0) {
            // A status the checks below do not use, so a failed set-up is not mistaken for a
            // result of fn.
            return 90;
        }
        pciemgrenv_get()->enabled_ports = 0x1;
        // Started once the tree is open, so that fn counts the calls the lines make and not those
        // of the set-up.
        callrecord::log_start();
        for (const std::string &line : lines) {
            cli_execute(line.c_str());
        }
        // Called before the tree is closed, so fn can still look at it. Its result becomes the
        // exit status and must stay within 0 to 255.
        const int result = fn();
        pciehdev_close();
        return result;
    });
}

captured_s
run_lines (const std::vector<std::string> &lines)
{
    return run_lines(lines, [] { return 0; });
}

// A card whose port 0 is served by polling, its log dropped.
void
serve_port0 (void)
{
    // Called inside the child, before the daemon's own set-up. The variables and the log writer
    // are therefore gone with the child and cannot change other cases.
    setenv("CONFIG_PATH", CONF_DIR, 1);
    setenv("PCIE_ENABLED_PORTS", "1", 1);
    setenv("PCIE_CAP", "gen3x4", 1);
    setenv("PCIE_POLL_DEV", "1", 1);
    setenv("PCIE_POLL_TM", "1000", 1);
    setenv("PCIE_FIFOPRI", "0", 1);
    utils::syslog_sink::set_writer([](const std::string &, int, const std::string &) {});
}

// The whole command line over the script as its standard input.
captured_s
run_script (const std::string &script)
{
    return captured([&] {
        serve_port0();
        pciemgrenv_t *env = pciemgrenv_get();
        hostbusd_defaults(env);
        hostbusd_choose_mode(env);
        // fmemopen reads from this buffer without copying it, so text has to live until the stream
        // is closed.
        std::string text = script;
        FILE *in = fmemopen(text.data(), text.size(), "r");
        callrecord::log_start();
        const int result = cli_main(env, in);
        fclose(in);
        // The call record exists only in the child. Printing the counts behind the command line's
        // own output lets the parent check them, each as one bracketed line.
        for (const char *call : {"pcieport_close", "pciesvc_shut", "pciehdev_close"}) {
            printf("[%s %zu]\n", call, callrecord::calls(call).size());
        }
        return result == 0 ? 0 : 1;
    });
}

// Both streams are compared whole, so an answer on the wrong stream fails the case, and so does an
// extra line.
struct line_case_s {
    const char *line;
    const char *out;
    const char *err;
};

TEST(CommandLine, AnswersEachCommandsMistakesOnItsOwnStream)
{
    const line_case_s cases[] = {
        {"help poll", "poll \n", ""},
        {"help cfg", "cfg [-m] <vdev> ...\n", ""},
        {"help frobnicate", "command not found\n", ""},
        {"frobnicate now", "", "command not found\n"},
        {"Help", "", "command not found\n"},
        {"cfg", "usage: cfg [-m] <vdev> ...\n    -m          show mask (default is data)\n", ""},
        {"cfg -z eth0", "", "bad argument: z\n"},
        {"cfg nosuch", "", "nosuch: no device\n"},
        {"add", "", "usage: add <type> [<args>]\n"},
        {"add frob", "", "type frob not found\n"},
        {"addfn eth0 eth", "", ""},
        {"dbg", "Usage: dbg <subcmd>\n", ""},
        {"dbg frob x", "dbg: frob not found\n", ""},
        {"vpd_format -r 1", "", "vpd_format [-r <rsrv>] <talvenor|ruzek|vallo>\n"},
        {"vpd_format Ruzek", "", "vpd_format unknown: Ruzek\n"},
        {"vpd_update", "", "vpd_update new-version-string\n"},
        {"vpd_update 1.0 2.0", "", "vpd_update new-version-string\n"},
        {"powerdown -x -p 7", "", "bad argument: x\npowerdown failed -1\n"},
        {"   ", "", ""},
    };
    for (const line_case_s &c : cases) {
        SCOPED_TRACE(c.line);
        const captured_s run = run_lines({c.line});
        // A mistake is only reported: the status is still that of the fn that returns 0, so the
        // process went on to the end of its lines.
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(CommandLine, HelpListsTheSixteenCommands)
{
    const captured_s run = run_lines({"help"});
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 16);
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // check; the same form is used further down.
    EXPECT_EQ(run.out.rfind("initialize           initialize device tree (empty)\n"
                            "add                  add a new dev to topology\n",
                            0),
              0u);
    EXPECT_TRUE(run.out.ends_with("vpd_update           update vpd fwvers (simulate upgrade)\n"));
}

TEST(CommandLine, VpdCommandsSetBothParameterRecords)
{
    // One hundred characters, more than the record holds: 79 of them are kept and the message
    // shows the cut version.
    const std::string long_version(100, '9');
    const captured_s run = run_lines(
        {"vpd_format -r 0x1ff -v 2.0.1 ruzek", "vpd_update " + long_version}, [] {
            // The device library and the hardware library each give out a parameter record, and a
            // command that updated only one of them would leave the two different.
            for (const pciemgr_params_t *p : {pciehdev_get_params(), pciehw_get_params()}) {
                // ruzek selects format 2, and of 0x1ff only the low eight bits remain, 0xff. The
                // version is that of vpd_update, which replaced the 2.0.1 given to vpd_format.
                if (p->vpd_format != 2 || p->vpd_rsrv != 0xff ||
                    std::string(p->fwvers) != std::string(79, '9')) {
                    return 1;
                }
            }
            return 0;
        });
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "Update version string to \"" + std::string(79, '9') + "\"\n");
    EXPECT_EQ(run.err, "");
}

TEST(CommandLine, ShowWalksEachLevelBeforeTheOneBelow)
{
    const captured_s run = run_lines({"add eth -v 2", "add mgmteth", "show", "cfg -m mgmteth1"});
    EXPECT_EQ(run.err, "");
    const std::string header = "NAME             P:BDF     PARENT     PEER       CHILD     \n";
    const size_t at = run.out.find(header);
    // The offset is used in the arithmetic below, so the case must stop here when the header is
    // absent.
    ASSERT_NE(at, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(0, at), "eth0\nmgmteth1\n");
    const std::string shown = run.out.substr(at + header.size());
    // The PFs, then the VFs of the first.
    const size_t eth0 = shown.find("eth0             0:");
    const size_t mgmt = shown.find("\nmgmteth1         0:");
    // The search begins at the row of mgmteth1 because the row of eth0 itself would match too;
    // what it finds is eth0 in a padded column further down.
    const size_t vf = shown.find("eth0      ", mgmt);
    EXPECT_NE(eth0, std::string::npos) << shown;
    EXPECT_LT(eth0, mgmt) << shown;
    EXPECT_NE(vf, std::string::npos) << shown;
    EXPECT_NE(shown.find("mgmteth1 config mask:\n000: "), std::string::npos) << shown;
}

TEST(CommandLine, PollRunsItsPassesWithoutSleepingWhenAskedTo)
{
    // The first line makes three passes and the second, with its negative count, makes none, so
    // the recorded calls add up to 3, which is returned as the status.
    const captured_s run = run_lines({"poll -c 3 -t 0", "poll -c -1 -t 0 -x"}, [] {
        return static_cast<int>(callrecord::calls("pcieport_poll").size());
    });
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out,
              "Polling enabled every 0us (3 times), ^C to exit...\nPolling stopped\n"
              "Polling enabled every 0us (-1 times), ^C to exit...\nPolling stopped\n");
}

TEST(CommandLine, AnInterruptStopsPollingAndLeavesThePromptRunning)
{
    const captured_s run = run_lines({}, [] {
        // Needed before the raise below: with its default action SIGINT would end the child.
        cli_signals_install();
        // An interrupt at the prompt is forgotten when the next command
        // starts.
        raise(SIGINT);
        // Both passes must still take place although an interrupt came just before; the count
        // waited for below includes them.
        cli_execute("poll -c 2 -t 0");
        bool polled = false;
        std::thread interrupter([&polled] {
            // Two calls come from the poll before, so five mean that the unlimited poll has made
            // at least three passes before it is interrupted.
            polled = sdk::test::eventually(
                [] { return callrecord::calls("pcieport_poll").size() >= 5; });
            kill(getpid(), SIGINT);    // ends the poll either way
        });
        // Without -c the count is 0, which sets no limit: only the interrupt ends this poll.
        cli_execute("poll -t 100");
        // Joined before polled is read, since the other thread writes it without a lock.
        interrupter.join();
        cli_execute("help poll");
        return polled ? 0 : 1;
    });
    EXPECT_EQ(run.status, 0) << "1: the poll never polled";
    EXPECT_EQ(run.out,
              "Polling enabled every 0us (2 times), ^C to exit...\nPolling stopped\n"
              "Polling enabled every 100us (0 times), ^C to exit...\nPolling stopped\n"
              "poll \n");
}

TEST(CommandLine, AScriptBuildsTheTreeAndEndOfInputClosesEverything)
{
    // The script has no "exit" or "quit", so the command line ends because its input does, and
    // each of the three closing calls must still be made exactly once.
    const captured_s run = run_script("add eth\nadd mgmteth\nshow\ncfg eth0\nfinalize\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("eth0\nmgmteth1\nNAME ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("eth0 config:\n000: "), std::string::npos);
    EXPECT_NE(run.out.find("\n0f0: "), std::string::npos);    // the conventional space
    EXPECT_TRUE(run.out.ends_with("[pcieport_close 1]\n[pciesvc_shut 1]\n[pciehdev_close 1]\n"))
        << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(CommandLine, ExitEndsTheScriptAndOverlongLinesAreRefusedWhole)
{
    // Its first 999 characters are blank; its tail would end the script.
    const std::string overlong = std::string(999, ' ') + "exit";
    // 9 + 990 = 999 characters, the longest line that is still accepted. The one above has 999 + 4
    // = 1003; a reader that cut it at 999 would take "exit" for a line of its own and end the
    // script.
    const std::string longest = "help poll" + std::string(990, ' ');
    const captured_s run =
        run_script(overlong + "\n" + longest + "\nhelp quit\nquit\nhelp add\n");
    EXPECT_EQ(run.status, 0);
    // Cut at the first bracket, where the call counts begin. "help add" stands after "quit" and
    // must leave no output.
    EXPECT_EQ(run.out.substr(0, run.out.find('[')), "poll \nquit \n");
    EXPECT_EQ(run.err, "line longer than 999 characters\n");
}

TEST(CommandLine, AStartThatCannotOpenThePortsClosesWhatItOpenedAndFails)
{
    const captured_s run = captured([] {
        serve_port0();
        // Without a link capability the port cannot be configured.
        unsetenv("PCIE_CAP");
        // Started before hostbusd_main, so that the counts cover what the failed start itself
        // closes.
        callrecord::log_start();
        char name[] = "hostbusd";
        char *argv[] = {name, nullptr};
        const int status = hostbusd_main(1, argv);
        for (const char *call : {"pcieport_close", "pciesvc_shut", "pciehdev_close"}) {
            printf("[%s %zu]", call, callrecord::calls(call).size());
        }
        return status;
    });
    EXPECT_EQ(run.status, 1);
    // The ports closed their own; the driver and the tree are closed once.
    EXPECT_EQ(run.out, "[pcieport_close 1][pciesvc_shut 1][pciehdev_close 1]");
}

}    // namespace
