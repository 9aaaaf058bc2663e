// The LLDP client's runner, with the shell standing in for the client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/lib/lldp/client/lldpcli_run.hpp"
#include "sdk/test/support.hpp"

namespace {

using sdk::lldp::lldpcli_run;
using sdk::lldp::lldpcli_run_s;

// Passes a script to the runner as /bin/sh -c, with args as the script's positional parameters.
lldpcli_run_s
sh (const std::string &script, const std::vector<std::string> &args = {})
{
    // The word after the script becomes $0, so the extra "sh" keeps args starting at $1.
    std::vector<std::string> words = {"-c", script, "sh"};
    words.insert(words.end(), args.begin(), args.end());
    return lldpcli_run("/bin/sh", words);
}

TEST(LldpcliRun, StatusOutputAndStart)
{
    // wait_status is the raw waitpid word: exit 3 gives 3 << 8 = 768, while signal 9 leaves 9 and
    // status becomes 128 + 9 = 137.
    const struct {
        const char *name;
        std::string script;
        int status;
        int wait_status;
        const char *out;
    } cases[] = {
        {"success", "printf answer", 0, 0, "answer"},
        {"a failure keeps what it wrote", "printf half; exit 3", 3, 3 << 8, "half"},
        {"a signal", "printf cut; kill -9 $$", 128 + 9, 9, "cut"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lldpcli_run_s run = sh(c.script);
        EXPECT_TRUE(run.started);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.wait_status, c.wait_status);
        EXPECT_EQ(run.ok(), c.status == 0);
        EXPECT_EQ(run.out, c.out);
    }

    sdk::test::temp_dir dir{"lldpcli_run"};
    // The spawn itself fails here, so the runner returns early with status still at its initial
    // NOT_RUN.
    lldpcli_run_s none = lldpcli_run(dir.path() + "/no-such-lldpcli", {"show"});
    EXPECT_FALSE(none.started);
    EXPECT_EQ(none.status, lldpcli_run_s::NOT_RUN);
    EXPECT_FALSE(none.ok());
}

TEST(LldpcliRun, EachArgumentStaysOneAndTheAnswerIsReadWhole)
{
    const std::string odd = "up link; touch planted $(id)";
    // The script prints its argument count, then one argument a line; splitting or expanding the
    // odd name would change the 6 or the text.
    lldpcli_run_s run = sh("printf '%s\\n' \"$#\" \"$@\"", sdk::lldp::lldpcli_show_args("neighbors", odd));
    EXPECT_EQ(run.out, "6\nshow\nneighbors\nports\n" + odd + "\n-f\njson0\n");

    // Far more than a pipe holds at once.
    run = sh("head -c 1048576 /dev/zero");
    // A runner that waited before reading would hang here, the child blocked on a full pipe.
    EXPECT_TRUE(run.ok());
    EXPECT_EQ(run.out.size(), 1048576u);
}

}    // namespace
