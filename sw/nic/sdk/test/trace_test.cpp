#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>

#include "sdk/assert.hpp"
#include "sdk/stack_trace.hpp"
#include "sdk/trace.hpp"

namespace {

TEST(NullLogger, CutsAt1023CharactersAndAddsANewline)
{
    std::string text(2000, 'a');
    testing::internal::CaptureStdout();
    sdk::lib::logger::null_logger_(1, sdk::types::TRACE_LEVEL_NONE, "%s", text.c_str());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(1023, 'a') + "\n");
}

TEST(NullLogger, IsTheFallbackOfTheTraceMacros)
{
    ASSERT_EQ(sdk::lib::logger::trace_cb_, nullptr);
    testing::internal::CaptureStdout();
    SDK_TRACE_ERR("value %d", 7);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_THAT(out, testing::MatchesRegex("\\[.*trace_test.cpp:[0-9]+\\] value 7\n"));
}

int installed_calls;
int
installed_hook (uint32_t mod_id, sdk::types::trace_level_e level, const char *, ...)
{
    EXPECT_EQ(mod_id, 1u);
    EXPECT_EQ(level, sdk::types::TRACE_LEVEL_DEBUG);
    return ++installed_calls;
}

TEST(TraceHook, AnInstalledHookTakesTheMessages)
{
    sdk::lib::logger::trace_cb_ = installed_hook;
    SDK_TRACE_DEBUG("to the hook");
    sdk::lib::logger::trace_cb_ = nullptr;
    EXPECT_EQ(installed_calls, 1);
}

TEST(SdkAssert, LogsTheConditionAndStops)
{
    // The null logger's line goes to standard output; the death test reads
    // standard error, so the child sends its stdout there.
    int offset = 5;
    EXPECT_DEATH(
        {
            dup2(2, 1);
            SDK_ASSERT(offset <= 4);
        },
        "ASSERT FAILURE\\(\\(offset <= 4\\)\\)");
}

// The trace of a call from here, and how many frames this function sees
// itself: the printer's own frame is one more, and the only one left out.
struct printed_trace_s {
    std::string text;
    int frames_here;
};

[[gnu::noinline]] printed_trace_s
print_from_here (void)
{
    void *addrs[64];
    printed_trace_s trace{"", backtrace(addrs, 64)};
    char *buf = nullptr;
    size_t len = 0;
    FILE *out = open_memstream(&buf, &len);
    sdk::lib::print_stack_trace(out);
    fclose(out);
    trace.text.assign(buf, len);
    free(buf);
    return trace;
}

TEST(StackTrace, PrintsEveryFrameButItsOwn)
{
    printed_trace_s trace = print_from_here();
    ASSERT_LT(trace.frames_here, 63) << "too deep to count every frame";
    EXPECT_EQ(std::count(trace.text.begin(), trace.text.end(), '\n'), 1 + trace.frames_here)
        << trace.text;
}

TEST(StackTrace, PrintsDemangledFrames)
{
    std::string text = print_from_here().text;
    EXPECT_EQ(text.rfind("stack trace:\n", 0), 0u);
    // Frames of shared libraries carry their module and symbol.
    EXPECT_THAT(text, testing::HasSubstr("libc.so"));
    EXPECT_THAT(text, testing::Not(testing::HasSubstr("print_stack_trace")));
}

}    // namespace
