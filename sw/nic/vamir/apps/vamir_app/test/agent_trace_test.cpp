// The agent's trace function: which lines reach the logger, how much of a
// line is kept and which lines are on disk at once.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "sdk/test/support.hpp"
#include "utils/trace/trace.hpp"
#include "vamir_app/agent_trace.hpp"

using namespace sdk::types;

namespace {

// Tests share the global logger pointer with the code they check: open() fills it, TearDown
// empties it again, and a test that wants no logger just leaves open() out.
class AgentTraceTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (core::g_trace_logger) {
            utils::log::destroy(core::g_trace_logger);
            // Without this the next test would start with a pointer to a destroyed logger.
            core::g_trace_logger = nullptr;
        }
    }

    void open(trace_level_e level)
    {
        // The same call as at the agent's start, with smaller limits: 1 << 20 is 1,048,576.
        core::g_trace_logger = utils::trace_init("agent", 1, true, err_.c_str(), log_.c_str(),
                                                 1 << 20, 2, level);
        ASSERT_NE(core::g_trace_logger, nullptr);
    }
    // What the trace log holds on disk now.
    std::string on_disk(void) const
    {
        // Opens the file afresh and flushes nothing, so lines still held in the logger's buffer
        // are not seen.
        std::ifstream in(log_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::string logged(void) const
    {
        // Flushed first, as debug lines may otherwise still be in the buffer.
        core::flush_logs();
        return on_disk();
    }

    // Must stay ahead of the two paths: members are initialised in the order of declaration, and
    // both paths are built from it.
    sdk::test::temp_dir dir_{"agent_trace_test"};
    std::string log_ = dir_.path() + "/agent.log";
    std::string err_ = dir_.path() + "/agent-err.log";
};

// At WARN, passes() lets errors and warnings through and stops info and debug. NONE has no case of
// its own there and falls to the default, which drops it.
TEST_F(AgentTraceTest, LinesAboveTheLoggersLevelAreDropped)
{
    open(TRACE_LEVEL_WARN);
    const struct {
        trace_level_e level;
        const char *text;
        bool written;
    } cases[] = {
        {TRACE_LEVEL_ERR, "line-err", true},       {TRACE_LEVEL_WARN, "line-warn", true},
        {TRACE_LEVEL_INFO, "line-info", false},    {TRACE_LEVEL_DEBUG, "line-debug", false},
        {TRACE_LEVEL_NONE, "line-none", false},    {static_cast<trace_level_e>(6), "line-6", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(agent_trace_cb(11, c.level, "[%s:%u] %s", "file.cpp", 7u, c.text), 0);
    }
    std::string text = logged();
    for (const auto &c : cases) {
        EXPECT_EQ(text.find(std::string("[file.cpp:7] ") + c.text) != std::string::npos,
                  c.written)
            << c.text;
    }
    // The logger's level is the one that counts, not the one it began with.
    core::trace_update(TRACE_LEVEL_DEBUG);
    // The same level was dropped above; only trace_update has changed since.
    agent_trace_cb(11, TRACE_LEVEL_DEBUG, "now-debug");
    EXPECT_NE(logged().find("now-debug"), std::string::npos);
}

// passes() accepts verbose lines whatever the trace level is, so the two calls differ only in the
// spdlog level set between them.
TEST_F(AgentTraceTest, VerboseIsLeftToTheSpdlogLogger)
{
    open(TRACE_LEVEL_DEBUG);
    agent_trace_cb(11, TRACE_LEVEL_VERBOSE, "verbose-dropped");
    core::g_trace_logger->logger()->set_level(spdlog::level::trace);
    agent_trace_cb(11, TRACE_LEVEL_VERBOSE, "verbose-kept");
    std::string text = logged();
    EXPECT_EQ(text.find("verbose-dropped"), std::string::npos);
    EXPECT_NE(text.find("verbose-kept"), std::string::npos);
}

// The buffer has 1,024 bytes and vsnprintf uses the last for the terminating null. With the "|"
// the first line would be 1,024 characters long, so just the marker is lost; the second loses
// "TAIL".
TEST_F(AgentTraceTest, LinesAreCutAt1023Characters)
{
    open(TRACE_LEVEL_DEBUG);
    std::string whole(1023, 'a');
    std::string longer = std::string(1023, 'b') + "TAIL";
    agent_trace_cb(11, TRACE_LEVEL_ERR, "%s|", whole.c_str());
    agent_trace_cb(11, TRACE_LEVEL_ERR, "%s", longer.c_str());
    std::string text = logged();
    // The first is exactly 1,023 characters before its cut marker.
    EXPECT_NE(text.find(whole), std::string::npos);
    EXPECT_EQ(text.find(whole + "|"), std::string::npos);
    EXPECT_NE(text.find(std::string(1023, 'b')), std::string::npos);
    EXPECT_EQ(text.find("TAIL"), std::string::npos);
}

TEST_F(AgentTraceTest, OnlyErrorsWarningsAndInfoAreFlushed)
{
    open(TRACE_LEVEL_VERBOSE);
    // Lets verbose lines into the logger, so that their absence on disk means not flushed rather
    // than dropped.
    core::g_trace_logger->logger()->set_level(spdlog::level::trace);
    // Has to come before the loop below, since the first flush there also writes out whatever is
    // buffered.
    for (trace_level_e level : {TRACE_LEVEL_DEBUG, TRACE_LEVEL_VERBOSE}) {
        agent_trace_cb(11, level, "unflushed-%u", unsigned(level));
        EXPECT_EQ(on_disk().find("unflushed-" + std::to_string(level)), std::string::npos);
    }
    for (trace_level_e level : {TRACE_LEVEL_ERR, TRACE_LEVEL_WARN, TRACE_LEVEL_INFO}) {
        agent_trace_cb(11, level, "flushed-%u", unsigned(level));
        // "unflushed-" lines contain "flushed-" too, but they carry other level numbers and cannot
        // match.
        EXPECT_NE(on_disk().find("flushed-" + std::to_string(level)), std::string::npos);
    }
}

// The pointer is null as open() is not called. The last two calls return nothing, so getting past
// them is the check.
TEST_F(AgentTraceTest, WithoutLoggerEveryLineIsDroppedAndLevelAndFlushDoNothing)
{
    EXPECT_EQ(agent_trace_cb(11, TRACE_LEVEL_ERR, "nowhere"), 0);
    core::trace_update(TRACE_LEVEL_DEBUG);
    core::flush_logs();
}

}    // namespace
