// The agent's files and trace level from its environment.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sdk/test/support.hpp"
#include "vamir_app/agent_paths.hpp"
#include "vamir_app/agent_trace.hpp"

namespace {

// A null value unsets the variable, so a case table can list "unset" beside real values.
void
set_env (const char *name, const char *value)
{
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

TEST(AgentEnvTest, TraceLevel)
{
    const struct {
        const char *value;
        sdk::types::trace_level_e level;
    } cases[] = {
        {nullptr, sdk::types::TRACE_LEVEL_DEBUG},
        {"2", sdk::types::TRACE_LEVEL_WARN},
        {"x", sdk::types::TRACE_LEVEL_NONE},
    };
    for (const auto &c : cases) {
        set_env("AGENT_TRACE_LEVEL", c.value);
        EXPECT_EQ(core::agent_trace_level_from_env(), c.level) << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so a value left behind would reach later
    // tests.
    unsetenv("AGENT_TRACE_LEVEL");
}

// The slashes pile up by plain joining: "/nic/conf/" becomes "/nic/conf//" in cfg_dir, and the
// path helpers add a third. An empty CONFIG_PATH becomes "./", hence ".//pipeline.json".
TEST(AgentEnvTest, ConfigurationPaths)
{
    const struct {
        const char *config_path;
        const char *desc;
        const char *cfg_file;
    } cases[] = {
        {"", ".//pipeline.json", ".//vamir/hal_hw.json"},
        {"/nic/conf", "/nic/conf//pipeline.json", "/nic/conf//vamir/hal_hw.json"},
        {"/nic/conf/", "/nic/conf///pipeline.json", "/nic/conf///vamir/hal_hw.json"},
    };
    for (const auto &c : cases) {
        setenv("CONFIG_PATH", c.config_path, 1);
        std::string dir = vamir_app::cfg_dir();
        EXPECT_EQ(vamir_app::pipeline_desc_path(dir), c.desc);
        EXPECT_EQ(vamir_app::cfg_file_path(dir, "vamir", "hal_hw.json"), c.cfg_file);
    }
    unsetenv("CONFIG_PATH");
    // Unset is told apart from empty, which would give "./".
    EXPECT_EQ(vamir_app::cfg_dir(), "");
}

TEST(AgentEnvTest, LogPaths)
{
    sdk::test::temp_dir tmp("agent_paths_test");
    // Not created here, so that agent_log_path has to make it.
    std::string missing = tmp.path() + "/logs";
    std::string readonly = tmp.path() + "/ro";
    ASSERT_EQ(mkdir(readonly.c_str(), 0555), 0);
    // Root passes the write check despite mode 0555, so the last row expects a usable path for
    // root and a message for other users.
    bool root = geteuid() == 0;
    const struct {
        const char *dir;
        std::string path;
        const char *message;
    } cases[] = {
        {nullptr, "/qdx-vamir-agent.log", nullptr},
        {missing.c_str(), missing + "/qdx-vamir-agent.log", nullptr},
        {"/proc/no-such-dir", "", "Log directory /proc/no-such-dir/ doesn't exist"},
        {readonly.c_str(), root ? readonly + "/qdx-vamir-agent.log" : "",
         root ? nullptr : "No permissions to create log file in"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir ? c.dir : "unset");
        testing::internal::CaptureStderr();
        EXPECT_EQ(vamir_app::agent_log_path(c.dir, vamir_app::AGENT_LOG_FILE), c.path);
        std::string err = testing::internal::GetCapturedStderr();
        // A row without a message searches for a newline instead, so a full line on standard error
        // fails it.
        EXPECT_EQ(err.find(c.message ? c.message : "\n") != std::string::npos, c.message != nullptr)
            << err;
    }
    // Made with 0755.
    struct stat st;
    ASSERT_EQ(stat(missing.c_str(), &st), 0);
    // mkdir's mode is reduced by the umask, so this holds under one such as 022, which clears no
    // bit of 0755.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

}    // namespace
