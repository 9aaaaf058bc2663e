// The daemon's logger as the PCIe libraries reach it through their hooks.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "hostbusd/pciemgrenv.hpp"
#include "hostbusdcli/logger.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/lib/syslog_sink.hpp"
#include "sdk/test/captured.hpp"

namespace {

using sdk::test::captured;
using sdk::test::captured_s;

// One call of the log writer, with its three arguments as they came.
struct line_s {
    std::string ident;
    int priority;
    std::string text;
};

class HostbusdLogger : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The writer belongs to the whole process and refers to this fixture, so TearDown has to
        // remove it before the fixture is destroyed.
        utils::syslog_sink::set_writer([this](const std::string &ident, int prio,
                                           const std::string &text) {
            lines_.push_back({ident, prio, text});
        });
        const pciemgrenv_t env = {};
        // Only the first case in the process makes the logger. Later ones find it registered, but
        // still need this call because TearDown takes the hooks away.
        hostbusd::logger_init(&env);
    }
    void TearDown() override
    {
        utils::syslog_sink::set_writer(nullptr);
        pciesys_set_logger(nullptr, 2);
    }
    // The message after the full layout's "[time] [hostbusd] [level] ".
    static std::string message(const std::string &text, const char *level)
    {
        const std::string tag = std::string("[hostbusd] [") + level + "] ";
        const size_t at = text.find(tag);
        // A line without the expected tag comes back whole between angle brackets, so the
        // comparison fails and shows what was really logged.
        return at == std::string::npos ? "<" + text + ">" : text.substr(at + tag.size());
    }

    std::vector<line_s> lines_;
};

TEST_F(HostbusdLogger, EachHookLogsAtItsLevelUnderTheDaemonsIdentity)
{
    pciesys_logdebug("debug %d\n", 1);
    pciesys_loginfo("info %s\n", "two");
    pciesys_logwarn("warn\n");
    // Has no line end, unlike the three above, and must arrive in the same form as they do.
    pciesys_logerror("error %x", 0xab);
    pciesys_logflush();
    // Five hooks are called but four lines arrive: the flush writes nothing.
    ASSERT_EQ(lines_.size(), 4u);
    const struct {
        int priority;
        const char *level;
        const char *text;
    } expected[] = {
        {LOG_DEBUG, "debug", "debug 1"},
        {LOG_INFO, "info", "info two"},
        {LOG_WARNING, "warning", "warn"},
        {LOG_ERR, "error", "error ab"},
    };
    for (size_t i = 0; i < lines_.size(); i++) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(lines_[i].ident, "hostbusd");
        EXPECT_EQ(lines_[i].priority, expected[i].priority);
        EXPECT_EQ(message(lines_[i].text, expected[i].level), expected[i].text);
        // The line begins with the layout's bracketed time, which message() skips.
        EXPECT_EQ(lines_[i].text[0], '[');
    }
}

TEST_F(HostbusdLogger, OnlyOneLineEndIsDroppedAndLongMessagesAreCut)
{
    pciesys_loginfo("two ends\n\n");
    // Of the 2000 characters 1023 are left, which with a closing zero makes 1024 bytes; the line
    // end behind them is lost with the rest.
    pciesys_loginfo("%s\n", std::string(2000, 'x').c_str());
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(message(lines_[0].text, "info"), "two ends\n");
    EXPECT_EQ(message(lines_[1].text, "info"), std::string(1023, 'x'));
}

TEST(HostbusdLoggerConsole, LogsToStandardOutputToo)
{
    const captured_s run = captured([] {
        // Keeps the message out of the real system log; only the console copy is checked.
        utils::syslog_sink::set_writer([](const std::string &, int, const std::string &) {});
        // This process's logger, made by the cases before, has no console.
        spdlog::drop("hostbusd");
        pciemgrenv_t env = {};
        // Read only while the logger is being made, which is why the registered one has to be
        // dropped first.
        env.log_stdout = 1;
        hostbusd::logger_init(&env);
        pciesys_logwarn("on the console %d\n", 3);
        return 0;
    });
    EXPECT_EQ(run.status, 0);
    // Only the end is compared, because the time at the start of the line changes from run to run.
    EXPECT_TRUE(run.out.ends_with("[hostbusd] [warning] on the console 3\n")) << run.out;
}

}    // namespace
