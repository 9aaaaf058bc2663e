#include <gtest/gtest.h>

#include "callrecord/callrecord.hpp"

namespace {

// What a stand-in does with the controls.
int
stand_in (int arg)
{
    int64_t result = 0;
    if (!callrecord::take_failure("stand_in", &result)) {
        result = arg * 2;
    }
    callrecord::record("stand_in", "arg=" + std::to_string(arg), result);
    return static_cast<int>(result);
}

TEST(CallRecord, AnInjectedFailureReturnsItsResultOnceThenTheCallWorks)
{
    callrecord::reset();
    callrecord::log_start();
    callrecord::fail_next("stand_in", -7);
    callrecord::fail_next("other", -1);
    EXPECT_EQ(stand_in(3), -7);
    EXPECT_EQ(stand_in(3), 6);
    const auto log = callrecord::calls("stand_in");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].args, "arg=3");
    EXPECT_EQ(log[0].result, -7);
    EXPECT_EQ(log[1].result, 6);
}

TEST(CallRecord, CountedFailuresAndResetForgetsThem)
{
    callrecord::reset();
    callrecord::fail_next("stand_in", 1, 2);
    EXPECT_EQ(stand_in(5), 1);
    EXPECT_EQ(stand_in(5), 1);
    EXPECT_EQ(stand_in(5), 10);
    callrecord::fail_next("stand_in", 1);
    callrecord::reset();
    EXPECT_EQ(stand_in(5), 10);
    EXPECT_TRUE(callrecord::calls().empty());    // nothing logged before log_start
}

}    // namespace
