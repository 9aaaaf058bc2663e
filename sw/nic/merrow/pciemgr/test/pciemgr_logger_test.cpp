// The PCIe manager's logger as the PCIe libraries reach it.
#include <gtest/gtest.h>
#include <syslog.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "pciemgr/pciemgr_thread.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/lib/syslog_sink.hpp"

namespace pm = qdxpciemgr::pciemgrapi;

namespace {

// One line as the system log sink hands it to the writer, with the pattern's prefix still in the
// text.
struct line_s {
    std::string ident;
    int priority;
    std::string text;
};

// Catches the sink's lines in memory in place of the system log. Logger, library table and
// environment variable belong to the process, so TearDown resets the writer, the table and the
// variable for the next case.
class PciemgrLogger : public ::testing::Test {
protected:
    void SetUp() override
    {
        utils::syslog_sink::set_writer([this](const std::string &ident, int prio,
                                              const std::string &text) {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back({ident, prio, text});
        });
    }
    void TearDown() override
    {
        // The writer captures this fixture and must be gone before the fixture is destroyed.
        utils::syslog_sink::set_writer(nullptr);
        pciesys_set_logger(nullptr, 2);
        unsetenv("HOSTBUSD_LOG_LEVEL");
    }
    // The variable has to be set first, because logger_init reads the level once. Lines caught up
    // to then are dropped, so that a case counts its own.
    void init(const char *level)
    {
        if (level) {
            setenv("HOSTBUSD_LOG_LEVEL", level, 1);
        } else {
            unsetenv("HOSTBUSD_LOG_LEVEL");
        }
        pm::logger_init();
        lines_.clear();
    }
    // The message after the pattern's prefix "L [date time] (thread) ".
    static std::string message(const line_s &line)
    {
        // The first ") " closes the thread id, so "W [date time] (17) port 3 down" gives "port 3
        // down". A line without it comes back whole.
        size_t at = line.text.find(") ");
        return at == std::string::npos ? line.text : line.text.substr(at + 2);
    }

    std::mutex lock_;
    std::vector<line_s> lines_;
};

TEST_F(PciemgrLogger, LevelFromTheEnvironment)
{
    const struct {
        const char *value;
        spdlog::level::level_enum level;
    } cases[] = {
        {nullptr, spdlog::level::debug}, {"debug", spdlog::level::debug},
        {"info", spdlog::level::info},   {"warn", spdlog::level::warn},
        {"error", spdlog::level::err},   {"verbose", spdlog::level::debug},
    };
    for (const auto &c : cases) {
        if (c.value) {
            setenv("HOSTBUSD_LOG_LEVEL", c.value, 1);
        } else {
            unsetenv("HOSTBUSD_LOG_LEVEL");
        }
        // Streaming a null character pointer is undefined, hence the "unset" text.
        EXPECT_EQ(pm::logger_level_from_env(), c.level) << (c.value ? c.value : "unset");
    }
}

// The PCIe libraries' lines go through the table, into the system log
// under "hostbusd" with the priority of their level.
TEST_F(PciemgrLogger, LibraryLinesReachTheSystemLog)
{
    // At warn the first two of the four lines below are filtered out, which leaves two.
    init("warn");
    pciesys_logdebug("dropped %d\n", 1);
    pciesys_loginfo("dropped %d\n", 2);
    pciesys_logwarn("port %d down\n", 3);
    pciesys_logerror("no link");
    pciesys_logflush();
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0].ident, "hostbusd");
    EXPECT_EQ(lines_[0].priority, LOG_WARNING);
    EXPECT_EQ(message(lines_[0]), "port 3 down");
    EXPECT_EQ(lines_[0].text.rfind("W [", 0), 0u) << lines_[0].text;
    EXPECT_EQ(lines_[1].priority, LOG_ERR);
    EXPECT_EQ(message(lines_[1]), "no link");
}

TEST_F(PciemgrLogger, OneTrailingNewlineGoesAndLongLinesAreCut)
{
    // With the variable unset the level is debug, so the debug lines below pass.
    init(nullptr);
    pciesys_logdebug("%s", "");
    pciesys_logdebug("%s", "two\n\n");
    pciesys_loginfo("%s", std::string(1100, 'x').c_str());
    ASSERT_EQ(lines_.size(), 3u);
    // An empty message still makes a line: its text ends right after ") ", and the cut there
    // yields an empty string.
    EXPECT_EQ(message(lines_[0]), "");
    EXPECT_EQ(lines_[0].priority, LOG_DEBUG);
    EXPECT_EQ(message(lines_[1]), "two\n");
    EXPECT_EQ(message(lines_[2]), std::string(1023, 'x'));
    EXPECT_EQ(lines_[2].priority, LOG_INFO);
}

}    // namespace
