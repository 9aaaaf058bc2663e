// The heartbeat on a stepped loop: the clock is the test's, the loop runs
// one iteration at a time.
#include "devicemgr_fixture.hpp"

using devemu_test::DeviceMgrTest;

namespace {

// The time that test_clock hands out. It moves only when a test changes it, so no test has to wait
// for real seconds.
struct timespec test_now;

void
test_clock (struct timespec *now)
{
    *now = test_now;
}

void
advance_ms (long ms)
{
    // The nanoseconds are added first and their overflow is then carried. 1900 ms after 1000.5 s
    // they reach 1400000000, so the seconds grow by 1 + 1 and 400000000 remain: 1002.4 s.
    test_now.tv_nsec += (ms % 1000) * 1000000;
    test_now.tv_sec += ms / 1000 + test_now.tv_nsec / 1000000000;
    test_now.tv_nsec %= 1000000000;
}

class HeartbeatTest : public DeviceMgrTest {
protected:
    void SetUp() override
    {
        DeviceMgrTest::SetUp();
        // Starts at half a second, so that an advance can leave fewer nanoseconds than the last
        // beat had and HeartbeatCheck has to borrow.
        test_now = {1000, 500000000};
        DeviceManager::hb_clock = test_clock;
        cfg_.catalog = nullptr;
        dm_ = std::make_unique<DeviceManager>(&cfg_);
    }
    void TearDown() override
    {
        // The base class destroys the manager first; only then does the static clock go back to
        // the real one for later tests.
        DeviceMgrTest::TearDown();
        DeviceManager::hb_clock = clock_default_;
    }
    // Handles what is due without blocking, and runs the prepare and check watchers on the way.
    void step(void) { ev_run(loop_, EVRUN_NOWAIT); }

    // Read when the fixture object is built, before SetUp puts the test's clock in its place.
    DeviceManager::hb_clock_t clock_default_ = DeviceManager::hb_clock;
    const std::string missed_ = "Missed heartbeat for 2 seconds";
};

TEST_F(HeartbeatTest, OneWarningPerStallOfTwoSeconds)
{
    int beats = 0;
    auto slot = DeviceManager::SubscribeHbEvent([&] { beats++; });
    dm_->HeartbeatStart();
    step();    // the timer fires at once
    EXPECT_EQ(beats, 1);

    // The loop's timer follows libev's own clock, so moving test_now brings no beat. The gaps are
    // 1.9 s, 2.0 s and 3.5 s: the first is too short, the second is reported and the third falls
    // in the same stall.
    advance_ms(1900);
    step();
    EXPECT_EQ(log_.count(missed_), 0u);
    advance_ms(100);
    step();
    EXPECT_EQ(log_.count(missed_), 1u);
    advance_ms(1500);
    step();
    EXPECT_EQ(log_.count("Missed heartbeat for 3 seconds"), 0u);

    // The next beat arms the report again.
    ev_feed_event(loop_, &dm_->hb_timer, EV_TIMER);
    step();
    EXPECT_EQ(beats, 2);
    // The beat moved hb_last to 1004.0 s, so the gap is counted from there and is 2 s again.
    advance_ms(2000);
    step();
    EXPECT_EQ(log_.count(missed_), 2u);
    slot.disconnect();
}

TEST_F(HeartbeatTest, NanosecondsBorrowFromTheSeconds)
{
    dm_->HeartbeatStart();
    test_now = {1002, 400000000};    // 1.9 s after 1000.5
    dm_->HeartbeatCheck();
    EXPECT_EQ(log_.count("Missed heartbeat for 1 seconds"), 0u);
    EXPECT_TRUE(dm_->hb_armed);
    test_now = {999, 0};    // a clock before the last beat reports nothing
    dm_->HeartbeatCheck();
    EXPECT_TRUE(dm_->hb_armed);
}

TEST_F(HeartbeatTest, StopBeforeStartOnlyLogs)
{
    dm_->HeartbeatStop();
    EXPECT_EQ(log_.count("Stopping Heartbeat timer"), 1u);
    dm_->HeartbeatStart();
    dm_->HeartbeatStop();
    EXPECT_FALSE(ev_is_active(&dm_->hb_timer));
    EXPECT_FALSE(ev_is_active(&dm_->hb_prepare));
    // Starts the heartbeat again after a stop, with the watchers that are already initialised.
    EXPECT_EQ(dm_->ServiceControl(true), sdk::SDK_RET_OK);
    EXPECT_TRUE(ev_is_active(&dm_->hb_check));
}

}    // namespace
