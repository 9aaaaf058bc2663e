// The daemon's options and mode choice, as one table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostbusd/pciemgrenv.hpp"
#include "hostbusdcli/hostbusd_main.hpp"
#include "sdk/card_root.hpp"
#include "sdk/test/captured.hpp"

namespace {

using sdk::test::captured;
using sdk::test::captured_s;

// One command line with the state it starts in and what it must leave. out is compared whole,
// while err only has to occur somewhere in standard error.
struct option_case_s {
    std::vector<std::string> args;
    bool upgrade;       // an upgrade is in progress
    int status;
    const char *out;    // the mode, or the refusal on standard output
    const char *err;    // the start of standard error
};

// The mode the options leave, on standard output.
int
start_with (std::vector<std::string> args)
{
    // Option parsing starts at the second argument, so the program's name has to come first.
    args.insert(args.begin(), "hostbusd");
    std::vector<char *> argv;
    for (std::string &a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pciemgrenv_t *env = pciemgrenv_get();
    hostbusd_defaults(env);
    const int status = hostbusd_options(env, static_cast<int>(args.size()), argv.data());
    // A refused option ends here, before the mode line is printed, so the output then holds
    // nothing but the refusal.
    if (status != 0) {
        return status;
    }
    hostbusd_choose_mode(env);
    printf("interactive %d initmode %u restart %d stdout %d\n", env->interactive,
           env->params.initmode, pciemgr_restart_set(env) ? 1 : 0, env->log_stdout);
    return 0;
}

TEST(HostbusdOptions, ChooseTheModeInTheOrderGiven)
{
    setenv("CONFIG_PATH", CONF_DIR, 1);
    // The presence of this file is what stands for an upgrade in progress in the cases below.
    const std::string saved = sdk::card_path("/update/pcieport_upgdata");
    // Initmode 3 is what force_init gives and 1 what inherit_only gives. The later option wins:
    // "-r -I force_init" ends with 3 and the reverse order with 2, while restart stays 1 in both.
    // In the same way -i after -d brings back the interactive mode with 3.
    const option_case_s cases[] = {
        {{}, false, 0, "interactive 1 initmode 3 restart 0 stdout 0\n", ""},
        {{"-d"}, false, 0, "interactive 0 initmode 2 restart 0 stdout 0\n", ""},
        {{"-d"}, true, 0, "interactive 0 initmode 2 restart 1 stdout 0\n", ""},
        {{}, true, 0, "interactive 1 initmode 2 restart 1 stdout 0\n", ""},
        {{"-r", "-I", "force_init"}, false, 0, "interactive 1 initmode 3 restart 1 stdout 0\n", ""},
        {{"-I", "force_init", "-r"}, false, 0, "interactive 1 initmode 2 restart 1 stdout 0\n", ""},
        {{"-d", "-I", "inherit_only"}, false, 0,
         "interactive 0 initmode 1 restart 0 stdout 0\n", ""},
        {{"-d", "-i"}, false, 0, "interactive 1 initmode 3 restart 0 stdout 0\n", ""},
        {{"-l", "stdout"}, false, 0, "interactive 1 initmode 3 restart 0 stdout 1\n", ""},
        {{"--log=stdout", "-d"}, false, 0, "interactive 0 initmode 2 restart 0 stdout 1\n", ""},
        {{"-I", "force"}, false, 1, "bad -I arg: inherit_only|inherit_ok|force_init\n", ""},
        {{"-l", "stderr"}, false, 1, "", "unsupported log destination: stderr\n"},
        {{"--log", "syslog"}, false, 1, "", "unsupported log destination: syslog\n"},
        {{"-x"}, false, 1, "", "Usage: hostbusd [-dir][-I <inherit-mode>][--log=stdout]\n"},
        {{"-I"}, false, 1, "", "Usage: hostbusd [-dir][-I <inherit-mode>][--log=stdout]\n"},
    };
    for (const option_case_s &c : cases) {
        std::string name;
        for (const std::string &a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name + (c.upgrade ? "(upgrade)" : ""));
        // Removed before each case, so that a file from an upgrade case does not turn the next one
        // into an upgrade.
        std::filesystem::remove(saved);
        if (c.upgrade) {
            std::filesystem::create_directories(std::filesystem::path(saved).parent_path());
            // The unnamed stream is closed at the end of this statement, so the file is complete
            // before the child starts.
            std::ofstream(saved) << "port state";
        }
        // Each case parses in a child of its own, so neither the option parser's position nor the
        // environment record carries over from the case before.
        const captured_s run = captured([&] { return start_with(c.args); });
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        // An empty err is found in any text, so the rows with "" put no condition on standard
        // error.
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // Picks the rows that expect the usage text and checks one line of its option list as
        // well.
        if (c.status != 0 && c.err[0] == 'U') {
            EXPECT_NE(run.err.find("    -r                 restart after upgrade\n"),
                      std::string::npos);
        }
    }
    std::filesystem::remove(saved);
    unsetenv("CONFIG_PATH");
}

}    // namespace
