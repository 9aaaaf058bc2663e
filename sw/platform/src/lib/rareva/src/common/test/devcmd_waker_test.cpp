// The loop's waker of the command pages: the serving pages' doorbells
// armed with the loop's one interrupt, the switch that leaves the timer
// alone, the waker going with the last page or with its loop.
#include "rareva/devcmd_waker.hpp"

#include <ev.h>
#include <gtest/gtest.h>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/pal_doorbell.hpp"

namespace {

using namespace rareva;

constexpr uint64_t BELL_A = cardsim::HBM_BASE_ADDR + 0x10800;
constexpr uint64_t BELL_B = cardsim::HBM_BASE_ADDR + 0x11800;

class DevcmdWakerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (loop_ != nullptr) {
            ev_loop_destroy(loop_);
        }
    }
    struct ev_loop *loop_ = ev_loop_new(0);
};

TEST_F(DevcmdWakerTest, ServingPagesRingTheLoopsInterruptUntilTheLastStops)
{
    devcmd_waker_serve(loop_, BELL_A);
    devcmd_waker_serve(loop_, BELL_B);
    devcmd_waker_serve(loop_, BELL_A);    // again: no second hold
    ASSERT_TRUE(devcmd_waker_doorbells_armed(loop_));
    EXPECT_TRUE(sdk::lib::pal_doorbell_written(BELL_A));
    EXPECT_TRUE(sdk::lib::pal_doorbell_written(BELL_B));
    // The ring ends the loop's wait; the timer would end it too, within a
    // millisecond, but nothing else could.
    ev_run(loop_, EVRUN_ONCE);

    devcmd_waker_stop(loop_, BELL_A);
    EXPECT_FALSE(sdk::lib::pal_doorbell_written(BELL_A));
    EXPECT_TRUE(devcmd_waker_active(loop_));
    devcmd_waker_stop(loop_, BELL_B);
    EXPECT_FALSE(sdk::lib::pal_doorbell_written(BELL_B));
    EXPECT_FALSE(devcmd_waker_active(loop_)) << "no page serves";
}

TEST_F(DevcmdWakerTest, WithTheWakeupOffOnlyTheTimerEndsTheWait)
{
    devcmd_waker_set_doorbell_wakeup(loop_, false);
    devcmd_waker_serve(loop_, BELL_A);
    EXPECT_FALSE(devcmd_waker_doorbells_armed(loop_));
    EXPECT_FALSE(sdk::lib::pal_doorbell_written(BELL_A));
    for (int tick = 0; tick < 3; tick++) {
        ev_run(loop_, EVRUN_ONCE);    // no other watcher: the timer
    }
    devcmd_waker_set_doorbell_wakeup(loop_, true);
    EXPECT_TRUE(sdk::lib::pal_doorbell_written(BELL_A));
    devcmd_waker_stop(loop_, BELL_A);
}

TEST_F(DevcmdWakerTest, ADestroyedLoopTakesItsWakerAlong)
{
    devcmd_waker_serve(loop_, BELL_A);
    struct ev_loop *gone = loop_;
    ev_loop_destroy(loop_);
    loop_ = nullptr;
    EXPECT_FALSE(devcmd_waker_active(gone));
    EXPECT_FALSE(sdk::lib::pal_doorbell_written(BELL_A));
    devcmd_waker_stop(gone, BELL_A);    // a device stopping late finds nothing
}

}    // namespace
