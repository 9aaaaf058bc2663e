/*
 * Checks injected failures and the call log through two kinds of caller: a hand-written function
 * that asks for a failure and then records itself, and callrecord::serve, which does both around a
 * lambda. The log and the armed failures belong to the whole process, so each test begins with
 * reset() to drop what an earlier one left.
 */
#include <gtest/gtest.h>

#include "callrecord/callrecord.hpp"

namespace {

// What a stand-in does with the controls.
int
stand_in (int arg)
{
    int64_t result = 0;
    // An injected failure has already filled result, so the doubling is skipped; either outcome is
    // then recorded below.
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
    // Failures are kept by name: were this one taken by stand_in, its second call would give -1
    // instead of 6.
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

// serve writes a call's argument text only when the call is logged or a
// failure is armed, and still serves armed failures with no log kept.
TEST(CallRecord, ServeWritesArgumentsOnlyForWatchedCalls)
{
    callrecord::reset();
    int written = 0;
    auto args = [&] {
        written++;
        return std::string("x=1");
    };
    auto served = [&] { return callrecord::serve("served", args, [] { return 4; }); };
    EXPECT_EQ(served(), 4);
    // With no log and no armed failure, serve returns before it touches args.
    EXPECT_EQ(written, 0);

    callrecord::fail_next("served", -2);
    EXPECT_EQ(served(), -2);
    EXPECT_EQ(served(), 4);
    EXPECT_TRUE(callrecord::calls().empty());

    callrecord::log_start();
    EXPECT_EQ(served(), 4);
    const auto log = callrecord::calls("served");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].args, "x=1");
    EXPECT_EQ(log[0].result, 4);
    callrecord::reset();
}

}    // namespace

namespace {

TEST(CallRecord, TheNthCallFromNowFailsAndOnlyIt)
{
    callrecord::reset();
    // Calls one and two give 1 * 2 = 2, the third gives -3, and the fourth works again.
    callrecord::fail_nth("stand_in", -3, 3);
    EXPECT_EQ(stand_in(1), 2);
    EXPECT_EQ(stand_in(1), 2);
    EXPECT_EQ(stand_in(1), -3);
    EXPECT_EQ(stand_in(1), 2);
    callrecord::fail_nth("stand_in", -3, 1, 2);
    EXPECT_EQ(stand_in(1), -3);
    EXPECT_EQ(stand_in(1), -3);
    EXPECT_EQ(stand_in(1), 2);
    callrecord::reset();
}

int backing = 5;

TEST(CallRecord, APointerResultFailsAsNull)
{
    callrecord::reset();
    auto call = [] { return callrecord::serve("pointer_call", "", [] { return &backing; }); };
    // The -1 never reaches the caller, since serve turns a failed pointer result into nullptr.
    callrecord::fail_nth("pointer_call", -1, 2);
    EXPECT_EQ(call(), &backing);
    EXPECT_EQ(call(), nullptr);
    EXPECT_EQ(call(), &backing);
    callrecord::reset();
}

}    // namespace
