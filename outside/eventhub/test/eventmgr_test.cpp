/*
 * Checks the event manager through its public calls: order of notification, duplicate and repeated
 * removal, the limits of the event range, and removal from within a callback. The tests use a
 * manager for 13 events, so 12 is the last valid number and 13 the first refused. Callbacks report
 * what they heard through the context pointer.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/eventmgr/eventmgr.hpp"

using sdk::lib::eventmgr;

namespace {

struct mgr_deleter {
    void operator()(eventmgr *m) const { eventmgr::destroy(m); }
};
using mgr_ptr = std::unique_ptr<eventmgr, mgr_deleter>;

// The agent's manager: 13 events.
mgr_ptr
agent_mgr (void)
{
    return mgr_ptr(eventmgr::factory(13));
}

using heard_t = std::vector<std::pair<void *, void *>>;    // listener, ctxt

void
note (sdk::lib::event_id_t, void *listener, void *ctxt)
{
    // The context is the list being filled. Storing it along with the listener lets a test check
    // that it was passed through unchanged.
    static_cast<heard_t *>(ctxt)->push_back({listener, ctxt});
}

TEST(EventMgr, NotifyCallsEachListenerOfTheEventInOrder)
{
    mgr_ptr m = agent_mgr();
    ASSERT_NE(m, nullptr);
    int a = 0, b = 0, c = 0;
    // b subscribes before a, so the order expected below is that of the calls.
    EXPECT_EQ(m->subscribe(12, &b), sdk::SDK_RET_OK);
    EXPECT_EQ(m->subscribe(12, &a), sdk::SDK_RET_OK);
    EXPECT_EQ(m->subscribe(3, &c), sdk::SDK_RET_OK);
    EXPECT_EQ(m->subscribe(12, &a), sdk::SDK_RET_ENTRY_EXISTS);
    EXPECT_EQ(m->num_listeners(12), 2u);

    heard_t heard;
    EXPECT_EQ(m->notify_event(12, &heard, note), sdk::SDK_RET_OK);
    EXPECT_EQ(heard, (heard_t{{&b, &heard}, {&a, &heard}}));

    heard.clear();
    EXPECT_EQ(m->unsubscribe(12, &b), sdk::SDK_RET_OK);
    EXPECT_EQ(m->unsubscribe(12, &b), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(m->notify_event(12, &heard, note), sdk::SDK_RET_OK);
    EXPECT_EQ(heard, (heard_t{{&a, &heard}}));
}

TEST(EventMgr, AListenerLeavesEveryEventAtOnce)
{
    mgr_ptr m = agent_mgr();
    int client = 0;
    // These are the first, a middle and the last event, so a removal that missed either end would
    // be caught.
    for (sdk::lib::event_id_t e : {0u, 5u, 12u}) {
        ASSERT_EQ(m->subscribe(e, &client), sdk::SDK_RET_OK);
    }
    EXPECT_EQ(m->unsubscribe_listener(&client), sdk::SDK_RET_OK);
    for (sdk::lib::event_id_t e : {0u, 5u, 12u}) {
        EXPECT_EQ(m->num_listeners(e), 0u) << e;
    }
    EXPECT_EQ(m->unsubscribe_listener(&client), sdk::SDK_RET_ENTRY_NOT_FOUND);
}

TEST(EventMgr, RefusesEventsOutOfRange)
{
    EXPECT_EQ(eventmgr::factory(0), nullptr);
    mgr_ptr m = agent_mgr();
    int client = 0;
    heard_t heard;
    EXPECT_FALSE(m->is_event_valid(13));
    EXPECT_EQ(m->subscribe(13, &client), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(m->subscribe(1, nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(m->unsubscribe(13, &client), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(m->notify_event(13, &heard, note), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(m->notify_event(1, &heard, nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(m->num_listeners(13), 0u);
    // The reset before clears leftovers from other tests, and the one after keeps this injection
    // from reaching them.
    callrecord::reset();
    callrecord::fail_next("eventmgr::factory", 1);
    EXPECT_EQ(agent_mgr(), nullptr);
    callrecord::reset();
}

// A listener that leaves while it is being notified: the notification
// still reaches everyone who listened when it began, and nothing breaks.
TEST(EventMgr, ListenersMayLeaveFromTheirCallback)
{
    mgr_ptr m = agent_mgr();
    struct ctxt_s {
        eventmgr *mgr;
        std::vector<void *> heard;
    } ctxt{m.get(), {}};
    int a = 0, b = 0;
    m->subscribe(4, &a);
    m->subscribe(4, &b);
    // A lambda without captures converts to the plain function pointer that notify_event takes, so
    // the manager has to travel in the context.
    m->notify_event(4, &ctxt, [](sdk::lib::event_id_t e, void *l, void *c) {
        auto *cx = static_cast<ctxt_s *>(c);
        cx->heard.push_back(l);
        // This takes the manager's lock again and erases from the list being notified. It works
        // because the callbacks run unlocked over a copy; walking the live list could miss b once
        // a is gone.
        cx->mgr->unsubscribe(e, l);
    });
    EXPECT_EQ(ctxt.heard, (std::vector<void *>{&a, &b}));
    EXPECT_EQ(m->num_listeners(4), 0u);
}

}    // namespace
