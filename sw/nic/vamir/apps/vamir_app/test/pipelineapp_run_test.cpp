// The agent process on the simulated card with the bundled configuration:
// it comes up, answers SIGUSR1 and stops on SIGTERM; a start that cannot
// complete ends with a failure status.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cardsim/card.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/sim_conf.hpp"

namespace {

// Waits for what a running process shows; the bring-up under the
// sanitizers takes a while.
template <typename Cond>
bool
eventually (Cond cond)
{
    // The condition is tried before each pause, so one that already holds returns at once. With
    // 1200 tries 50 ms apart the wait gives up after about 60 s, plus the time the condition
    // itself takes.
    for (int i = 0; i < 1200; i++) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Holds at most one child at a time in pid_: start() sets it, exit_status() reaps the child and
// puts back -1, and TearDown() ends a child that a failed assertion left running. A test that
// starts the agent again must call exit_status() first, or the earlier pid is lost.
class PipelineAppRun : public ::testing::Test {
protected:
    void SetUp() override { fresh_start(); }
    // A copy of the configuration (the pipeline writes its program
    // information there), no logs and a cleared card.
    void fresh_start(void)
    {
        // Files an earlier case removed or replaced must not carry over, so the copy is made anew
        // rather than patched.
        std::filesystem::remove_all(conf_.path());
        sdk::test::copy_conf_for_simulation(CONF_DIR, conf_.path());
        // log() then shows the next run alone. The output file needs no such step, since start()
        // truncates it.
        std::filesystem::remove(logs_.path() + "/qdx-vamir-agent.log");
        std::string err;
        ASSERT_NE(cardsim::card::instance(), nullptr);
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
    }
    void TearDown() override
    {
        // A pid of -1 passed to kill() would signal every process the user may signal, so the
        // guard must stay.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void start(std::vector<std::string> args, std::map<std::string, std::string> env = {})
    {
        // emplace() leaves an existing key alone, so a caller's value wins: a LOG_DIR given in env
        // stays and the default is dropped.
        env.emplace("CONFIG_PATH", conf_.path());
        env.emplace("LOG_DIR", logs_.path());
        env.emplace("PERSISTENT_LOG_DIR", logs_.path());
        args.insert(args.begin(), PIPELINEAPP);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            // A level inherited from the test's own environment would override the configured one.
            // This comes before the loop, which may set the variable again for a case that asks
            // for it.
            unsetenv("AGENT_TRACE_LEVEL");
            for (const auto &[name, value] : env) {
                setenv(name.c_str(), value.c_str(), 1);
            }
            FILE *out = fopen(out_.c_str(), "w");
            // Both descriptors share one file offset, so standard output and standard error append
            // to each other's text instead of overwriting it.
            dup2(fileno(out), 1);
            dup2(fileno(out), 2);
            std::vector<char *> argv;
            // The pointers lead into the strings of args, hence the reference: a copy per
            // iteration would leave them dangling at execv().
            for (std::string &a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv() fails. _exit() keeps the child from running the test
            // program's exit handlers, and 127 differs from the 0 and 1 the tests expect.
            _exit(127);
        }
    }
    // True once the process has its stop handler: it has come up.
    bool handles_sigterm(void) const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("SigCgt:")) {
                // The mask is hexadecimal with signal n at bit n - 1: SIGTERM is 15, so bit 14,
                // and a mask of 4000 gives true. stoull() skips the tab after the colon. An exec
                // resets caught signals to their defaults, so handlers of the test program do not
                // count once the agent runs.
                return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
            }
        }
        return false;
    }
    int exit_status(void)
    {
        int status = 0;
        EXPECT_EQ(waitpid(pid_, &status, 0), pid_);
        // The pid is reaped and may be reused, so TearDown() must not signal it.
        pid_ = -1;
        // WEXITSTATUS means nothing for a process ended by a signal: a SIGKILL gives status 9,
        // whose exit part reads 0 and would pass for success.
        EXPECT_TRUE(WIFEXITED(status)) << "status " << status << "\n" << output();
        return WEXITSTATUS(status);
    }
    std::string output(void) const { return sdk::test::file_contents(out_); }
    std::string log(void) const { return sdk::test::file_contents(logs_.path() + "/qdx-vamir-agent.log"); }

    sdk::test::temp_dir conf_{"pipelineapp-conf"};
    sdk::test::temp_dir logs_{"pipelineapp-logs"};
    // Built from logs_, so it must be declared after it. It stays there even when a test points
    // LOG_DIR elsewhere.
    std::string out_ = logs_.path() + "/output";
    pid_t pid_ = -1;
};

TEST_F(PipelineAppRun, ComesUpAndStopsOnSigterm)
{
    start({"-c", "hal_hw.json", "-m", "qemu_mode"});
    // Before the handler is in place SIGTERM would end the process by its default action, and
    // exit_status() would report a signal instead of a status.
    ASSERT_TRUE(eventually([this] { return handles_sigterm(); })) << output();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(exit_status(), 0) << output();
    std::string text = log();
    const char *lines[] = {
        "QMENU mode is set",        "Checking config file " ,    "Global init",
        "Spawning routing thread",  "Spawning worker thread",    "Initialization done...",
        "SIGNAL 15 received..",     "] Success 1",
    };
    size_t at = 0;
    for (const char *line : lines) {
        // Each search starts where the last text was found, so the texts must appear in the listed
        // order, with anything in between.
        size_t found = text.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " after offset " << at << ":\n" << text;
        at = found;
    }
    EXPECT_NE(text.find("/vamir/hal_hw.json"), std::string::npos);
}

// At the configured level 3 each SIGUSR1 switches between it and debug; at
// 4 it only says so.
TEST_F(PipelineAppRun, Sigusr1TogglesDebugBelowDebugOnly)
{
    // Two signals are sent per case: at 3 the first turns debug on and the second off, one line
    // each; at 4 neither line appears.
    const struct {
        const char *level;
        size_t on, off;
    } cases[] = {{"3", 1, 1}, {"4", 0, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.level);
        start({"-c", "hal_hw.json", "-m", "qemu_mode"}, {{"AGENT_TRACE_LEVEL", c.level}});
        ASSERT_TRUE(eventually([this] { return handles_sigterm(); })) << output();
        for (size_t n = 1; n <= 2; n++) {
            ASSERT_EQ(kill(pid_, SIGUSR1), 0);
            // Waiting for each answer matters because pending signals of the same number merge:
            // two sent back to back could be handled as one, and the count would stay at 1.
            ASSERT_TRUE(eventually([&] { return sdk::test::occurrences(output(), "SIGUSR1 received\n") == n; }))
                << output();
        }
        ASSERT_EQ(kill(pid_, SIGTERM), 0);
        EXPECT_EQ(exit_status(), 0);
        std::string text = log();
        EXPECT_EQ(sdk::test::occurrences(text, "Debug logs ON (core)"), c.on) << text;
        EXPECT_EQ(sdk::test::occurrences(text, "Debug logs OFF (core)"), c.off) << text;
        // Without the lines both searches give npos, which is not less than itself, so the order
        // is checked only where they are expected.
        if (c.on) {
            EXPECT_LT(text.find("Debug logs ON (core)"), text.find("Debug logs OFF (core)"));
        }
        // The next level counts its lines from an empty log.
        fresh_start();
    }
}

// Without a log directory the agent runs without its logger.
TEST_F(PipelineAppRun, RunsWithoutLoggerWhenTheLogDirectoryCannotBeMade)
{
    // Directories cannot be created under /proc, even by root.
    start({"-c", "hal_hw.json", "-m", "qemu_mode"}, {{"LOG_DIR", "/proc/no-such-log-dir"}});
    ASSERT_TRUE(eventually([this] { return handles_sigterm(); })) << output();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    EXPECT_EQ(exit_status(), 0) << output();
    EXPECT_NE(output().find("Log directory /proc/no-such-log-dir/ doesn't exist"),
              std::string::npos);
    // The log must not turn up in the default directory either, which PERSISTENT_LOG_DIR still
    // names.
    EXPECT_FALSE(std::filesystem::exists(logs_.path() + "/qdx-vamir-agent.log"));
}

// A supervisor must see that the start did not complete.
TEST_F(PipelineAppRun, StartThatCannotCompleteFails)
{
    constexpr const char *NO_HOST_DEVICES = R"({"eth_dev": []})";
    // The bundled platform profile's crypto device brings LIFs of its own.
    constexpr const char *NO_CARD_DEVICES = R"({"network": {"uplink": [{"port": 285278208}]}})";
    // 256 host LIFs: a PF and 255 VFs, whose records the device manager's
    // backup store (1 MiB) cannot hold.
    constexpr const char *HOST_LIFS_256 = R"({"eth_dev": [{"name": "eth0", "dev_uuid": 1,
        "type": "host", "network": {"uplink": 285278208},
        "pcie": {"port": 0, "total_vfs": 255,
                 "pf_spec": {"lif_count": 1, "intr_count": 2,
                             "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1}},
                 "vf_spec": {"lif_count": 1, "intr_count": 2,
                             "lif_spec": {"rxq_count": 1, "txq_count": 1, "adminq_count": 1}}}}]})";
    using files_t = std::vector<std::pair<const char *, const char *>>;
    const struct {
        const char *name;
        std::vector<std::string> args;
        const char *remove;    // from the configuration copy
        files_t replace;       // files of the configuration copy written anew, with their text
        const char *output;
        const char *log;
    } cases[] = {
        {"no pipeline description", {"-c", "hal_hw.json", "-m", "qemu_mode"}, "pipeline.json",
         {}, "//pipeline.json doesn't exist or not accessible", "] Success 0"},
        {"no memory partition", {"-c", "hal_hw.json", "-m", "qemu_mode"}, "vamir/8g", {},
         "QDX global init failed with ret 44", "] Success 0"},
        {"no LIF to read back", {"-c", "hal_hw.json"}, nullptr,
         {{"vamir/halde/device.json", NO_HOST_DEVICES},
          {"vamir/halde/platform_device.json", NO_CARD_DEVICES}},
         "", "Failed no LIF to read"},
        {"broken host profile", {"-c", "hal_hw.json"}, nullptr,
         {{"vamir/halde/device.json", R"({"eth_dev": [{"name": "eth0"}]})"}}, "", ""},
        {"host profile beyond the backup store", {"-c", "hal_hw.json"}, nullptr,
         {{"vamir/halde/device.json", HOST_LIFS_256}},
         "its 256 Ethernet devices with 256 LIFs need ",
         "bytes of the device manager's backup store, which holds 1048576 bytes"},
        {"pipeline description without core masks", {"-c", "hal_hw.json", "-m", "qemu_mode"},
         nullptr, {{"pipeline.json", R"({"pipeline": "vamir"})"}},
         "QDX global init failed with ret 2", "] Success 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the removals and replacements of the case before.
        fresh_start();
        if (c.remove) {
            // remove_all() takes a file such as pipeline.json as well as a directory such as
            // vamir/8g.
            std::filesystem::remove_all(conf_.path() + "/" + c.remove);
            std::filesystem::remove_all(conf_.path() + "/vamir/4g");
        }
        for (const auto &[file, content] : c.replace) {
            // The copy's files may be links to the bundled ones.
            std::filesystem::remove(conf_.path() + "/" + file);
            // The temporary stream closes at the end of the statement, so the text is on disk
            // before the agent starts.
            std::ofstream(conf_.path() + "/" + file) << content;
        }
        start(c.args);
        // No signal is sent: the wait ends when the agent gives up by itself. The checks do not
        // abort the loop, so the remaining cases still run after a failure.
        EXPECT_EQ(exit_status(), 1);
        EXPECT_NE(output().find(c.output), std::string::npos) << output();
        EXPECT_NE(log().find(c.log), std::string::npos) << log();
    }
}

}    // namespace
