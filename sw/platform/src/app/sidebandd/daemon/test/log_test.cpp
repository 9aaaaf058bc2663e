/*
 * Checks the daemon's logging through log_capture, which collects what would go to the system log.
 * The tests cover the mapping from spdlog levels to syslog priorities, the SDK trace hook, the
 * level taken from the environment and the toggling behind SIGUSR1. They share one logger, so the
 * fixture sets its level before each test and puts it back to info afterwards.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>

#include "log_capture.hpp"
#include "sidebandd/startup.hpp"

namespace {

using namespace sidebandd;

class Logging : public ::testing::Test {
protected:
    void SetUp() override { logger()->set_level(spdlog::level::trace); }
    void TearDown() override { logger()->set_level(spdlog::level::info); }
    // Built before SetUp runs, which guarantees that logger() is not null there.
    test::log_capture capture_;
};

TEST_F(Logging, EachMessageOpensWritesAndClosesTheSystemLog)
{
    struct {
        spdlog::level::level_enum level;
        int priority;
    } const cases[] = {
        {spdlog::level::trace, LOG_DEBUG}, {spdlog::level::debug, LOG_DEBUG},
        {spdlog::level::info, LOG_INFO},   {spdlog::level::warn, LOG_WARNING},
        {spdlog::level::err, LOG_ERR},     {spdlog::level::critical, LOG_CRIT},
    };
    // Trace and debug messages get through because SetUp lowered the level to trace; both arrive
    // as LOG_DEBUG.
    for (const auto &c : cases) {
        logger()->log(c.level, "{}", "hello");
    }
    auto lines = capture_.lines();
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); i++) {
        EXPECT_EQ(lines[i].priority, cases[i].priority) << i;
        EXPECT_NE(lines[i].text.find("[ncsi.log]"), std::string::npos);
        EXPECT_NE(lines[i].text.find("hello"), std::string::npos);
    }
    auto opens = capture_.opens();
    // As many opens as messages: the log is opened anew for each one.
    ASSERT_EQ(opens.size(), std::size(cases));
    EXPECT_EQ(opens[0], (std::pair<std::string, int>{"ncsi.log", LOG_DAEMON}));
}

TEST_F(Logging, TraceHookPassesErrorsAndInformationOnly)
{
    // Of the levels 0 to 5 just two get through, 1 as LOG_ERR and 3 as LOG_INFO.
    for (int level = 0; level <= 5; level++) {
        trace_cb(1, static_cast<sdk::types::trace_level_e>(level), "level %d", level);
    }
    auto lines = capture_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    EXPECT_NE(lines[0].text.find("level 1"), std::string::npos);
    EXPECT_EQ(lines[1].priority, LOG_INFO);
    EXPECT_NE(lines[1].text.find("level 3"), std::string::npos);

    capture_.clear();
    // The two searches together fix the cut at exactly 1023 characters: a run of that length is
    // present, a run of 1024 is not.
    std::string longer(2000, 'x');
    trace_cb(1, sdk::types::TRACE_LEVEL_INFO, "%s", longer.c_str());
    ASSERT_EQ(capture_.lines().size(), 1u);
    EXPECT_NE(capture_.lines()[0].text.find(std::string(1023, 'x')), std::string::npos);
    EXPECT_EQ(capture_.lines()[0].text.find(std::string(1024, 'x')), std::string::npos);
}

TEST(LogLevel, FromTheEnvironment)
{
    // Names must match exactly. "warning" and "WARN" fall back to info (2) like an unset variable,
    // although level_name(3) itself returns "warning".
    struct {
        const char *value;
        int level;
    } const cases[] = {{"trace", 0}, {"debug", 1}, {"info", 2},  {"warn", 3}, {"error", 4},
                       {"critical", 5}, {"off", 6}, {"warning", 2}, {"WARN", 2}, {nullptr, 2}};
    for (const auto &c : cases) {
        if (c.value) {
            setenv("SIDEBANDD_LOG_LEVEL", c.value, 1);
        } else {
            unsetenv("SIDEBANDD_LOG_LEVEL");
        }
        EXPECT_EQ(level_from_env(), c.level) << (c.value ? c.value : "unset");
    }
    // The environment belongs to the whole process, so the variable must not linger for later
    // tests.
    unsetenv("SIDEBANDD_LOG_LEVEL");
    EXPECT_STREQ(level_name(3), "warning");
}

TEST_F(Logging, SigusrTogglesBetweenTheConfiguredLevelAndInfo)
{
    logger()->set_level(spdlog::level::warn);
    toggle_level(*logger(), spdlog::level::warn, spdlog::level::info);
    EXPECT_EQ(logger()->level(), spdlog::level::info);
    EXPECT_TRUE(capture_.logged("Log level set to info"));
    capture_.clear();
    toggle_level(*logger(), spdlog::level::warn, spdlog::level::info);
    EXPECT_EQ(logger()->level(), spdlog::level::warn);
    // Written while info still applies, so that it is seen.
    EXPECT_TRUE(capture_.logged("Log level set to warning"));

    // Debug is already more verbose than info, so the toggle returns early, without a change or a
    // message.
    logger()->set_level(spdlog::level::debug);
    capture_.clear();
    toggle_level(*logger(), spdlog::level::debug, spdlog::level::info);
    EXPECT_EQ(logger()->level(), spdlog::level::debug);
    EXPECT_TRUE(capture_.lines().empty());
}

}    // namespace
