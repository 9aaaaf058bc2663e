// Typed and raw events in the region "event" at a threshold of 1; the
// recorder is created once, so each case runs in a child process.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "operd/event/event_recorder.hpp"
#include "region_fixture.hpp"

using operd::event::event_recorder;
using sdk::operd::consumer;
using sdk::operd::entry_ptr;

namespace {

// The region gets 32 chunks and a threshold of 1, which admits typed events (severity 1) and not
// raw ones (severity 2).
class EventRecorderTest : public operd_test::RegionTest {
protected:
    void SetUp() override
    {
        RegionTest::SetUp();
        configure({{"event", "32", "1"}});
    }
    // Failures recorded in the child stay in its copy of the test state, so its exit status
    // carries them to the parent, where 0 means that the body passed.
    template <typename Body>
    void in_child(Body body)
    {
        EXPECT_EQ(sdk::test::in_child([&] {
                      body();
                      return ::testing::Test::HasFailure() ? 1 : 0;
                  }),
                  0);
    }
};

TEST_F(EventRecorderTest, TypedEventsAreStoredAndRawOnesDroppedAtThresholdOne)
{
    in_child([] {
        // Created before the first event, because a consumer starts at the next serial and would
        // miss earlier records.
        auto reader = consumer::create("event");
        auto recorder = event_recorder::get();
        recorder->event(static_cast<operd::event::operd_event_type_>(0x0102), "link %s", "up");
        recorder->event(static_cast<operd::event::operd_event_type_>(7), "%s", "");
        // 2000 characters are cut to 1023: with two type bytes and the NUL the record has 1026
        // bytes and spans six chunks.
        recorder->event(static_cast<operd::event::operd_event_type_>(8), "%s",
                        std::string(2000, 'e').c_str());
        recorder->event("raw", 3);

        entry_ptr e = reader->read();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->encoder(), sdk::operd::ENCODER_EVENT);
        EXPECT_EQ(e->severity(), 1);
        EXPECT_EQ(std::string(e->data(), e->data_length()), std::string("\x02\x01link up\0", 10));
        e = reader->read();
        ASSERT_TRUE(e);
        EXPECT_EQ(std::string(e->data(), e->data_length()), std::string("\x07\0\0", 3));
        e = reader->read();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->data_length(), 1026u);
        EXPECT_EQ(strlen(e->data() + 2), 1023u);
        // The dropped raw event took no serial, so nothing is left to read.
        EXPECT_EQ(reader->read(), nullptr);

        // Raw events are stored once the threshold lets severity 2 in.
        sdk::operd::region("event").set_severity(2);
        // The threshold sits in the shared header, so the recorder's own region object sees the
        // change.
        recorder->event("raw", 3);
        e = reader->read();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->severity(), 2);
        EXPECT_EQ(std::string(e->data(), e->data_length()), "raw");
    });
}

TEST_F(EventRecorderTest, ThreadsShareOneRecorder)
{
    in_child([] {
        std::shared_ptr<event_recorder> seen[2];
        std::thread a([&] { seen[0] = event_recorder::get(); });
        std::thread b([&] { seen[1] = event_recorder::get(); });
        a.join();
        b.join();
        EXPECT_TRUE(seen[0]);
        // Both elements are read only after the joins, so they need no lock.
        EXPECT_EQ(seen[0], seen[1]);
    });
}

TEST_F(EventRecorderTest, NoEventRegionDropsEvents)
{
    // Replaces the configuration from SetUp before the child creates its recorder; without
    // settings no shared memory is attached and the serial stays 0.
    configure({});
    in_child([] {
        auto recorder = event_recorder::get();
        recorder->event(operd::event::OPERD_EVENT_TYPE_NONE, "dropped");
        EXPECT_EQ(sdk::operd::region("event").serial(), 0);
    });
}

}    // namespace
