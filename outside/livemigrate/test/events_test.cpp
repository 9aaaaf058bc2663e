/*
 * Checks that a failed subscription does not count and a repeated one is refused.
 */
#include <gtest/gtest.h>

#include "callrecord/callrecord.hpp"
#include "sarnet/events.hpp"

namespace {

TEST(LiveMigrateEvents, OneSubscriptionPerProcess)
{
    sarnet::test::reset();
    callrecord::reset();
    // The injected error has to leave the flag alone, or the next call would answer ENTRY_EXISTS.
    callrecord::fail_next("sarnet::subscribe_to_events", sdk::SDK_RET_ERR);
    EXPECT_EQ(sarnet::subscribe_to_events(), sdk::SDK_RET_ERR);
    EXPECT_FALSE(sarnet::test::subscribed());
    EXPECT_EQ(sarnet::subscribe_to_events(), sdk::SDK_RET_OK);
    EXPECT_TRUE(sarnet::test::subscribed());
    EXPECT_EQ(sarnet::subscribe_to_events(), sdk::SDK_RET_ENTRY_EXISTS);
    callrecord::reset();
}

}    // namespace
