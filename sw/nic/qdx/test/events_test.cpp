/*
 * Checks that events queued to a thread by its id come back once, in order, and that a refused
 * event stays with its caller. The fixture creates the thread but does not start it, so the test
 * body is both producer and consumer and no result depends on scheduling. What a test leaves
 * queued is freed before the thread is destroyed.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdint>
#include <vector>

#include "qdx/events.hpp"
#include "sdk/lib/thread/thread.hpp"

namespace {

constexpr uint32_t THREAD_ID = 43;

void *
idle_entry (void *)
{
    return nullptr;
}

// A thread with its event queue; it need not run for others to queue
// events on it.
class EventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        thr_ = sdk::lib::thread::factory("events", THREAD_ID, sdk::lib::THREAD_ROLE_CONTROL, 0,
                                         idle_entry, sched_get_priority_max(SCHED_OTHER),
                                         SCHED_OTHER, 1);
        ASSERT_NE(thr_, nullptr);
    }
    void TearDown() override
    {
        // Dequeue gives null once the queue is empty, which ends the loop. The draining comes
        // first because the queue is reached through the thread's id.
        while (core::event_s *event = core::event_dequeue(THREAD_ID)) {
            core::event_free(event);
        }
        sdk::lib::thread::destroy(thr_);
    }
    sdk::lib::thread *thr_ = nullptr;
};

TEST_F(EventsTest, NoThreadWithTheId)
{
    core::event_s *event = core::event_alloc();
    ASSERT_NE(event, nullptr);
    // Zero, the neighbour of the real id (44) and the largest value all name no thread.
    for (uint32_t id : {0u, THREAD_ID + 1, UINT32_MAX}) {
        EXPECT_FALSE(core::event_enqueue(event, id)) << id;
        EXPECT_EQ(core::event_dequeue(id), nullptr) << id;
    }
    // Not taken: still the caller's, and nothing reached the thread.
    EXPECT_EQ(core::event_dequeue(THREAD_ID), nullptr);
    core::event_free(event);
    core::event_free(nullptr);
}

TEST_F(EventsTest, EachEventIsDequeuedOnceInOrder)
{
    core::event_s *first = core::event_alloc();
    core::event_s *second = core::event_alloc();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(first->data, first->data + sizeof(first->data)),
              std::vector<uint8_t>(sizeof(first->data), 0));
    ASSERT_TRUE(core::event_enqueue(first, THREAD_ID));
    ASSERT_TRUE(core::event_enqueue(second, THREAD_ID));
    EXPECT_EQ(core::event_dequeue(THREAD_ID), first);
    EXPECT_EQ(core::event_dequeue(THREAD_ID), second);
    EXPECT_EQ(core::event_dequeue(THREAD_ID), nullptr);
    core::event_free(first);
    core::event_free(second);
}

TEST_F(EventsTest, AFullQueueRefusesAndTheEventStaysTheCallers)
{
    // The events belong to this vector, not to event_alloc, so the test must dequeue them all
    // itself: TearDown passes whatever is still queued to event_free.
    std::vector<core::event_s> events(sdk::lib::thread::k_event_queue_depth);
    for (core::event_s &event : events) {
        ASSERT_TRUE(core::event_enqueue(&event, THREAD_ID));
    }
    core::event_s refused = {};
    EXPECT_FALSE(core::event_enqueue(&refused, THREAD_ID));
    for (core::event_s &event : events) {
        EXPECT_EQ(core::event_dequeue(THREAD_ID), &event);
    }
    EXPECT_EQ(core::event_dequeue(THREAD_ID), nullptr);
}

}    // namespace
