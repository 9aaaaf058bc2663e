/*
 * Registers log components, writes lines through the kernel's log calls and compares what the
 * simulated log captured. The first two tests take their component from register_log, while the
 * throttling test fills its own properties because it needs a limit and a clock it can move. The
 * captured lines and the leak list are shared by the process, so each test clears the one it reads
 * before it registers anything.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hyk/log.h"
#include "hyksim/kernel.hpp"
#include "virtual_clock.hpp"

namespace {

hyk_LogHandle
register_log (const char *name, uint32_t level)
{
    hyk_LogProps props = {};
    hyk_NameInitialize(&props.name, name);
    props.module = 3;
    props.defaultLevel = level;
    hyk_LogHandle log = nullptr;
    EXPECT_EQ(hyk_LogRegister(&props, &log), HYK_OK);
    return log;
}

TEST(Log, ALineIsWrittenWhenItsLevelIsAtMostTheComponents)
{
    hyksim::log_clear();
    // Level 3 is the threshold: lines of level 1 and 3 are written, and the line of level 4 is
    // dropped.
    hyk_LogHandle log = register_log("VORTA", 3);
    EXPECT_STREQ(hyk_LogGetName(log), "VORTA");
    const struct {
        hyk_LogUrgency urgency;
        uint32_t level;
        const char *expected;    // null: not written
    } cases[] = {
        {HYK_LOG_URGENCY_WARNING, 1, "warning VORTA: level 1"},
        {HYK_LOG_URGENCY_NORMAL, 3, "log VORTA: level 3"},
        {HYK_LOG_URGENCY_DEBUG, 4, nullptr},
    };
    for (const auto &c : cases) {
        hyk_LogLevel(c.urgency, log, c.level, "level %u\n", c.level);
    }
    _hyk_Log(log, 4, "hidden\n");
    // This call takes no level, so the threshold does not hide it. Both trailing newlines are gone
    // from the captured line.
    _hyk_Warning(log, "%s: %s:%d: shown\n\n", "VORTA", "fn", 12);
    ASSERT_EQ(hyk_LogSetCurrentLogLevel(log, 4), HYK_OK);
    EXPECT_EQ(hyk_LogGetCurrentLogLevel(log), 4u);
    _hyk_Log(log, 4, "now shown\n");
    _hyk_AlertMessage("kernel alert %s\n", hyk_StatusToString(HYK_NO_MEMORY));
    const std::vector<std::string> expected = {
        "warning VORTA: level 1",   "log VORTA: level 3",
        "warning VORTA: VORTA: fn:12: shown", "log VORTA: now shown",
        "alert kernel: kernel alert Out of memory",
    };
    EXPECT_EQ(hyksim::log_lines(), expected);
    EXPECT_EQ(hyk_LogUnregister(log), HYK_OK);
    EXPECT_EQ(hyk_LogUnregister(log), HYK_INVALID_HANDLE);
}

TEST(Log, AComponentLeftRegisteredIsALeak)
{
    // Leftovers of earlier tests would break the count of exactly one leak below.
    hyksim::reclaim_leaks();
    register_log("LEFT", 1);
    const hyksim::leak_report report = hyksim::leaks();
    ASSERT_EQ(report.leaks().size(), 1u);
    EXPECT_EQ(report.text(), "log: LEFT of module 3 not unregistered\n");
    hyksim::reclaim_leaks();
    EXPECT_TRUE(hyksim::leaks().empty());
}

using ThrottledLog = hyksim::test::OnVirtualClock;

TEST_F(ThrottledLog, WritesAtMostItsLinesPerSecondAndCountsTheRest)
{
    hyksim::log_clear();
    // Two lines per second. "first 0" and "first 1" use them up, so "first 2" to "first 4" are
    // held back.
    const hyk_LogThrottleProps throttle = {2};
    hyk_LogProps props = {};
    hyk_NameInitialize(&props.name, "QUARK");
    props.defaultLevel = 3;
    props.throttle = &throttle;
    hyk_LogHandle log = nullptr;
    ASSERT_EQ(hyk_LogRegister(&props, &log), HYK_OK);
    for (int i = 0; i < 5; i++) {
        _hyk_Log(log, 1, "first %d\n", i);
    }
    _hyk_Alert(log, "alerts pass\n");
    // Still inside the first second at 999 ms, so this warning becomes the fourth held line,
    // whereas the alert passed.
    hyksim::clock_advance(std::chrono::milliseconds(999));
    _hyk_Warning(log, "still the first second\n");
    // The second is complete at 1000 ms. The next line first brings out the count of 4, and that
    // report does not use up one of the two new lines.
    hyksim::clock_advance(std::chrono::milliseconds(1));
    _hyk_Log(log, 1, "second\n");
    _hyk_Log(log, 1, "held\n");
    _hyk_Log(log, 1, "held\n");
    _hyk_Log(log, 1, "held\n");
    // Two of the three "held" lines are still uncounted in the log, and unregistering writes their
    // report.
    EXPECT_EQ(hyk_LogUnregister(log), HYK_OK);
    const std::vector<std::string> expected = {
        "log QUARK: first 0",
        "log QUARK: first 1",
        "alert QUARK: alerts pass",
        "warning QUARK: 4 lines held back by throttling",
        "log QUARK: second",
        "log QUARK: held",
        "warning QUARK: 2 lines held back by throttling",
    };
    EXPECT_EQ(hyksim::log_lines(), expected);
}

}    // namespace
