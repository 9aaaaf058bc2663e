// The device manager's loggers: level words, the log directory check, the
// debug toggle, the framed progress line and what reaches the system log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>

#include <fstream>
#include <regex>
#include <string>

#include "sdk/test/support.hpp"
#include "syslog_capture.hpp"

using devemu_test::syslog_capture;

namespace {

// Exercises the loggers through what they emit. A syslog_capture, made with a level word or with
// none, comes before the logging calls, and its lines are then read back for text, ident and
// priority. The loggers are reached by static calls and shared by the process, so the latest
// capture decides the level that the next calls meet. The cases where init must leave no logger
// therefore run in a child process.
TEST(DevemuLogger, LevelWordsAreExact)
{
    // The last two words are near misses: the longer spelling and the capitals are not matched,
    // and both fall back to debug instead of the level they resemble.
    const struct {
        const char *word;
        spdlog::level::level_enum level;
    } cases[] = {
        {"trace", spdlog::level::trace}, {"info", spdlog::level::info},
        {"warn", spdlog::level::warn},   {"off", spdlog::level::off},
        {"warning", spdlog::level::debug}, {"INFO", spdlog::level::debug},
    };
    for (const auto &c : cases) {
        syslog_capture capture(c.word);
        ASSERT_TRUE(utils::logger::logger()) << c.word;
        EXPECT_EQ(utils::logger::logger()->level(), c.level) << c.word;
    }
}

TEST(DevemuLogger, LinesCarryPatternIdentityAndPriority)
{
    devemu_test::syslog_capture capture;
    NIC_LOG_ERR("lif {} failed", 7);
    utils::logger::syslogger()->info("from the other one");
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].ident, "rareva");
    EXPECT_EQ(lines[0].priority, LOG_ERR);
    // regex_match has to consume the whole line, so a stray prefix or suffix fails as well as a
    // wrong field.
    EXPECT_TRUE(std::regex_match(
        lines[0].text,
        std::regex(R"(E \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}\] \(\d+\) lif 7 failed)")))
        << lines[0].text;
    EXPECT_EQ(lines[1].ident, "rareva-syslog");
    EXPECT_EQ(lines[1].priority, LOG_INFO);
}

TEST(DevemuLogger, ApiTraceIsFramedAtDebug)
{
    devemu_test::syslog_capture capture;
    rareva_api_trace("HAL Event");
    // A null text must add no line: the total of one below covers both calls.
    rareva_api_trace(nullptr);
    std::string frame(20, '-');
    EXPECT_EQ(capture.count(frame + " HAL Event " + frame), 1u);
    EXPECT_EQ(capture.lines().size(), 1u);

    devemu_test::syslog_capture at_info("info");
    rareva_api_trace("HAL Event");
    EXPECT_TRUE(at_info.lines().empty());
}

TEST(DevemuLogger, ToggleDebugFlipsAroundTheConfiguredLevel)
{
    {
        // With debug configured from the start the toggle stays silent; from info, further down,
        // each flip logs one line.
        devemu_test::syslog_capture capture("debug");
        utils::logger::toggle_debug();
        EXPECT_TRUE(capture.lines().empty());
    }
    devemu_test::syslog_capture capture("info");
    utils::logger::toggle_debug();
    EXPECT_EQ(utils::logger::logger()->level(), spdlog::level::debug);
    EXPECT_EQ(capture.count("Debug logs ON (rareva)"), 1u);
    utils::logger::toggle_debug();
    EXPECT_EQ(capture.count("Debug logs OFF (rareva)"), 1u);
    EXPECT_EQ(utils::logger::logger()->level(), spdlog::level::info);
}

// In a child, whose loggers were never made: 0 when init printed the
// message and made no logger.
int
init_refused (const std::string &dir, const std::string &message)
{
    return sdk::test::in_child([&] {
        setenv("PERSISTENT_LOG_DIR", dir.c_str(), 1);
        testing::internal::CaptureStderr();
        utils::logger::init();
        std::string err = testing::internal::GetCapturedStderr();
        // Bit 0 tells of a wrong message and bit 1 of a logger that exists, so a result of 3 means
        // both.
        return (err == message ? 0 : 1) | (utils::logger::logger() ? 2 : 0);
    });
}

TEST(DevemuLogger, UnusableLogDirectoryLeavesNoLogger)
{
    sdk::test::temp_dir dir("devemu_logger");
    // Below a plain file no directory can be made, not even by root.
    std::string file = dir.path() + "/file";
    // The temporary stream closes at the end of the statement, so the plain file exists before
    // init looks below it.
    std::ofstream(file) << "x";
    std::string missing = file + "/sub";
    EXPECT_EQ(init_refused(missing, "Log directory " + missing +
                                        "/ doesn't exist, failed to create one\n"),
              0);
    // The first case has run by now, as it holds for root too; only the one that relies on mode
    // 0500 is skipped.
    if (geteuid() == 0) {
        GTEST_SKIP() << "root writes in every directory";
    }
    std::string locked = dir.path() + "/locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    EXPECT_EQ(init_refused(locked, "No permissions to create log file in " + locked + "\n"), 0);
}

TEST(DevemuLogger, MissingLogDirectoryIsCreated)
{
    sdk::test::temp_dir dir("devemu_logger");
    std::string made = dir.path() + "/logs";
    // The variable has to be set before the capture, which makes the loggers, and is removed right
    // after so that later tests do not inherit the directory.
    setenv("PERSISTENT_LOG_DIR", made.c_str(), 1);
    devemu_test::syslog_capture capture;
    unsetenv("PERSISTENT_LOG_DIR");
    struct stat st;
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_TRUE(utils::logger::logger());
}

TEST(DevemuLogger, FormatErrorPrintsStackTraceFirst)
{
    devemu_test::syslog_capture capture;
    testing::internal::CaptureStderr();
    // fmt::runtime keeps the mismatched format from being checked at compile time, so the error
    // arises inside the logger.
    utils::logger::logger()->info(fmt::runtime("{:d}"), "text");
    std::string err = testing::internal::GetCapturedStderr();
    // rfind with position 0 can match only at the very start, so nothing may precede the trace.
    EXPECT_EQ(err.rfind("stack trace:\n", 0), 0u) << err;
    EXPECT_NE(err.find("log error:"), std::string::npos) << err;
}

}    // namespace
