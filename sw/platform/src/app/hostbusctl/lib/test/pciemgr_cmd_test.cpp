// pciemgr: the monitor's event lines and the power-mode request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "hostbusctl/cmd.hpp"
#include "pcieevhandler.hpp"
#include "sdk/test/captured.hpp"

namespace {

using sdk::test::captured;
using sdk::test::captured_s;

// Runs one command line, where words[0] stands for the program name. The strings are taken by
// value, so argv points at writable text that lives through the call. The closing null is not
// counted in argc.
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

struct reset_case_s {
    uint32_t rsttype;
    const char *line;
};

TEST(PcieEvHandler, PrintsEachResetTypeByNameOrNumber)
{
    // Types 0 to 3 have names and others print as a number. 4000000000 taken as a signed 32-bit
    // value is -294967296, of which the line keeps the first seven characters, -294967.
    const reset_case_s cases[] = {
        {0, "reset: port 1 rsttype none lifb 5 lifc 3\n"},
        {1, "reset: port 1 rsttype bus lifb 5 lifc 3\n"},
        {2, "reset: port 1 rsttype flr lifb 5 lifc 3\n"},
        {3, "reset: port 1 rsttype vf lifb 5 lifc 3\n"},
        {7, "reset: port 1 rsttype 7 lifb 5 lifc 3\n"},
        {4000000000u, "reset: port 1 rsttype -294967 lifb 5 lifc 3\n"},
    };
    for (const reset_case_s &c : cases) {
        SCOPED_TRACE(c.rsttype);
        const captured_s run = captured([&] {
            hostbusctl::pcieevhandler().reset(1, c.rsttype, 5, 3);
            return 0;
        });
        // The whole output is compared, so an extra line would fail too.
        EXPECT_EQ(run.out, c.line);
    }
}

TEST(PcieEvHandler, PrintsTheLinkVfAndBarEvents)
{
    const captured_s run = captured([] {
        hostbusctl::pcieevhandler handler;
        // The calls go through the base class, so the output proves that the handler's overrides
        // are the ones reached.
        pciemgr::evhandler &base = handler;
        const pciesvc_memrw_notify_s info = {2, 0x13d000000, 0x1008, 4, 0x80001008, 0xdeadbeef};
        base.hostup(0);
        base.sriov_numvfs(0, 12, 2);
        base.memwr(0, 12, &info);
        // The same record with another port and lif shows that the first line comes from the
        // arguments and the second from the record.
        base.memrd(3, 4, &info);
        base.hostdn(0);
        return 0;
    });
    EXPECT_EQ(run.out,
              "hostup: port 0\n"
              "sriov_numvfs: port 0 lif 12 numvfs 2\n"
              "memwr: port 0 lif 12\n"
              "    bar 2 baraddr 0x13d000000 baroffset 0x1008 size 4 localpa 0x80001008 data "
              "0xdeadbeef\n"
              "memrd: port 3 lif 4\n"
              "    bar 2 baraddr 0x13d000000 baroffset 0x1008 size 4 localpa 0x80001008 data "
              "0xdeadbeef\n"
              "hostdn: port 0\n");
}

// A command line and the complete text expected on standard error.
struct usage_case_s {
    std::vector<std::string> words;
    const char *err;
};

TEST(PciemgrCommand, RefusesWhatItDoesNotKnowWithoutAsking)
{
    // Declared before the table, whose entries keep pointers into this string.
    const std::string usage =
        "Usage: pciemgr monitor|powermode ...\n"
        "    monitor   [options]        monitor events from hostbusd\n"
        "    powermode [options]        send powermode event to hostbusd\n";
    // Words are matched with their case: Monitor and Low are refused although monitor and low are
    // known.
    const usage_case_s cases[] = {
        {{"x", "pciemgr"}, usage.c_str()},
        {{"x", "pciemgr", "Monitor"}, usage.c_str()},
        {{"x", "pciemgr", "powermode"}, "Usage: powermode low|full\n"},
        {{"x", "pciemgr", "powermode", "Low"}, "Invalid power mode: Low\n"},
        {{"x", "pciemgr", "powermode", "off"}, "Invalid power mode: off\n"},
    };
    for (const usage_case_s &c : cases) {
        SCOPED_TRACE(c.words.back());
        const captured_s run = captured([&] {
            callrecord::log_start();
            dispatch(c.words);
            // The number of recorded requests becomes the status, so the 0 expected below means
            // that no power mode was sent. What dispatch returns is not looked at here.
            return static_cast<int>(callrecord::calls("pciemgr::powermode").size());
        });
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
    }
}

TEST(PciemgrCommand, SaysSoWhenThePowerModeCannotBeSent)
{
    // No manager listens below this test's card root.
    for (const char *mode : {"low", "full"}) {
        SCOPED_TRACE(mode);
        const captured_s run =
            captured([&] { return dispatch({"x", "pciemgr", "powermode", mode}); });
        // A failed send shows only in the error text, since the command still returns 0.
        EXPECT_EQ(run.status, 0);
        // The message gives the mode as a number, 0 for low and 1 for full.
        EXPECT_EQ(run.err, std::string("powermode(") + (mode[0] == 'l' ? "0" : "1") + ") failed\n");
    }
}

}    // namespace
