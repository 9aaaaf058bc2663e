/*
 * Tests the notify queue against a simulated card and simulated host memory: where posted events
 * land, when posting is refused, and which arguments Init and AllocRing turn down. The suite
 * builds one memory partition; before each test the card is reset and a staging allocator is made
 * from that partition. Tests then get a ready queue from made(), or construct one directly to
 * leave out a step. Results are read back from ring memory, the interrupt state and the queue
 * state at QSTATE, not only from the queue's own answers.
 */
#include "notifyq/notifyq.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "devq/devq.hpp"
#include "hostmem/hostmem.hpp"
#include "irq/intr.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/support.hpp"

using sdk::lib::mem_allocator;
using sdk::platform::utils::mpartition;

namespace {

constexpr uint16_t LIF = 70;
constexpr uint32_t INTR_BASE = 40;
constexpr uint16_t INTR_INDEX = 2;
constexpr uint8_t RING_SIZE = 2;    // 4 events
constexpr uint32_t ENTRIES = 1u << RING_SIZE;
constexpr uint64_t HOST_RING = 0x5000000;
constexpr uint64_t CARD_RING = cardsim::HBM_BASE_ADDR + 0x200000;    // a card function's
constexpr uint64_t QSTATE = cardsim::HBM_BASE_ADDR + 0x300000;
constexpr uint32_t EVENT = NotifyQ::EVENT_SIZE;

struct event_s {
    uint8_t bytes[EVENT];
};

// Builds an event that can be told apart by its id: the id fills the first 8 bytes, and the byte
// at each later offset i is id + i cut to 8 bits, so byte 8 of event 5 is 13. Ids less than 256
// apart differ in all those later bytes, which makes a partly overwritten slot fail its memcmp.
event_s
event (uint64_t eid)
{
    event_s e{};
    memcpy(e.bytes, &eid, sizeof(eid));
    for (uint32_t i = 8; i < EVENT; i++) {
        e.bytes[i] = static_cast<uint8_t>(eid + i);
    }
    return e;
}

class NotifyQueue : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir_ = new sdk::test::temp_dir("notifyq_test");
        std::string path = dir_->path() + "/partition.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the factory reads it.
        std::ofstream(path) << R"({"regions": [{"name": "devcmd", "size": "8K"}]})";
        mpart_ = mpartition::factory(path.c_str());
        ASSERT_NE(mpart_, nullptr);
    }
    static void TearDownTestSuite()
    {
        mpartition::destroy(mpart_);
        delete dir_;
    }
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        callrecord::reset();
        devcmd_ = mem_allocator::factory("devcmd", 64, 4096, mpart_);
        ASSERT_NE(devcmd_, nullptr);
    }
    void TearDown() override
    {
        // The queue was given devcmd_, so it has to go before that allocator is destroyed.
        q_.reset();
        mem_allocator::destroy("devcmd");
        callrecord::reset();
    }

    // A host device's queue with its staging ring, or a card function's
    // without one.
    NotifyQ *made(bool host_dev)
    {
        q_ = std::make_unique<NotifyQ>("lif70", LIF, 7, 0, 64, INTR_BASE, host_dev,
                                       host_dev ? devcmd_ : nullptr, host_dev ? 4096 : 0);
        // Fatal ASSERT macros need a void function; this one returns a pointer, so it can only
        // record a failure and go on.
        EXPECT_TRUE(q_->AllocRing());
        EXPECT_TRUE(q_->Init(host_dev ? HOST_RING : CARD_RING, RING_SIZE, INTR_INDEX, 0, 0, 1, 2,
                             QSTATE, nullptr, true, true, false));
        return q_.get();
    }
    static uint64_t slot_addr(bool host_dev, uint32_t slot)
    {
        // The host ring is read at its address tagged with the LIF, the card ring at its plain
        // address.
        return (host_dev ? hostmem::tagged_addr(HOST_RING, LIF) : CARD_RING) + slot * EVENT;
    }
    static event_s slot(bool host_dev, uint32_t slot)
    {
        event_s e;
        EXPECT_EQ(devq::dma_read(slot_addr(host_dev, slot), e.bytes, EVENT), sdk::SDK_RET_OK);
        return e;
    }
    static bool intr_pending(void)
    {
        intr_state_t s;
        // The queue is given an index relative to its base, so the interrupt to look at is 40 + 2
        // = 42. A failed read counts as not pending.
        return intr_state_get(INTR_BASE + INTR_INDEX, &s) == 0 && (s.flags & INTR_STATE_PENDING);
    }

    static inline sdk::test::temp_dir *dir_ = nullptr;
    static inline mpartition *mpart_ = nullptr;
    mem_allocator *devcmd_ = nullptr;
    std::unique_ptr<NotifyQ> q_;
};

TEST_F(NotifyQueue, PostLandsEachEventAtTheNextSlotAndRaisesTheInterrupt)
{
    for (bool host_dev : {true, false}) {
        SCOPED_TRACE(host_dev ? "host device, staged in card memory" : "card function");
        std::string err;
        // SetUp's reset covers only the first pass; without this one the second could pass on an
        // interrupt or queue state left by the first.
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        NotifyQ *q = made(host_dev);
        for (uint64_t eid = 1; eid <= ENTRIES + 1; eid++) {
            const event_s e = event(eid);
            ASSERT_TRUE(q->Post(e.bytes));
        }
        // The fifth event wrapped onto slot 0; slot 1 keeps the second.
        EXPECT_EQ(memcmp(slot(host_dev, 0).bytes, event(ENTRIES + 1).bytes, EVENT), 0);
        EXPECT_EQ(memcmp(slot(host_dev, 1).bytes, event(2).bytes, EVENT), 0);
        EXPECT_EQ(q->p_index(), 1);
        EXPECT_TRUE(intr_pending());
        devq::qstate_s qs;
        ASSERT_EQ(devq::qstate_read(QSTATE, &qs), sdk::SDK_RET_OK);
        EXPECT_EQ(qs.p_index, 1);
        // The state holds the card-wide interrupt number, not the index that Init was given.
        EXPECT_EQ(qs.intr, INTR_BASE + INTR_INDEX);
    }
}

TEST_F(NotifyQueue, AHostDevicesEventsStayInItsOwnHostMemory)
{
    made(true)->Post(event(1).bytes);
    event_s untagged;
    // Reads the same bus address without the LIF tag: it must still be zero, while the tagged
    // address holds the event.
    ASSERT_EQ(hostmem::read(HOST_RING, untagged.bytes, EVENT), sdk::SDK_RET_OK);
    EXPECT_EQ(memcmp(untagged.bytes, event_s{}.bytes, EVENT), 0);
    EXPECT_EQ(memcmp(slot(true, 0).bytes, event(1).bytes, EVENT), 0);
}

TEST_F(NotifyQueue, NothingIsPostedWhilePostingIsOff)
{
    NotifyQ *q = made(true);
    const event_s e = event(1);
    // The unary plus turns each lambda into a plain function pointer, giving both the one type
    // that the braced list needs.
    for (auto off : {+[](NotifyQ *n) { return n->Control(false); },
                     +[](NotifyQ *n) { return n->Quiesce(); }}) {
        ASSERT_TRUE(off(q));
        EXPECT_FALSE(q->Post(e.bytes));
        EXPECT_EQ(q->p_index(), 0);
        EXPECT_EQ(memcmp(slot(true, 0).bytes, event_s{}.bytes, EVENT), 0);
        // Posting must come back after either way of stopping it, and the next pass needs it on
        // for its own check to mean something.
        ASSERT_TRUE(q->Control(true));
    }
    EXPECT_TRUE(q->Post(e.bytes));
    EXPECT_EQ(q->p_index(), 1);

    // Reset goes further than the two stops above: Control(true) cannot undo it. A queue that was
    // never initialised refuses posts in the same way.
    ASSERT_TRUE(q->Reset());
    EXPECT_FALSE(q->Post(e.bytes));
    EXPECT_FALSE(q->Control(true));
    NotifyQ fresh("lif70", LIF, 7, 0, 64, INTR_BASE, true, nullptr, 0);
    EXPECT_FALSE(fresh.Post(e.bytes));
}

TEST_F(NotifyQueue, ANewProcessTakesTheQueueOverFromItsState)
{
    made(true)->Post(event(1).bytes);
    q_.reset();
    // Neither way of taking over posts anything, so both must find the index 1 that the first
    // queue's post left at QSTATE.
    for (auto take_over : {&NotifyQ::StatefulInit, &NotifyQ::HitlessInit}) {
        NotifyQ next("lif70", LIF, 7, 0, 64, INTR_BASE, true, nullptr, 0);
        ASSERT_TRUE((next.*take_over)(QSTATE));
        EXPECT_EQ(next.p_index(), 1);
    }

    // An index beyond the ring, however it got there, is taken modulo the
    // ring: the post stays on the ring's last slot.
    ASSERT_EQ(devq::qstate_set_p_index(QSTATE, 0xFFFF), sdk::SDK_RET_OK);
    // 0xFFFF mod 4 is 3, so the post goes to the last slot and the index then wraps to 0.
    NotifyQ next("lif70", LIF, 7, 0, 64, INTR_BASE, true, nullptr, 0);
    ASSERT_TRUE(next.StatefulInit(QSTATE));
    callrecord::log_start();
    ASSERT_TRUE(next.Post(event(9).bytes));
    EXPECT_EQ(memcmp(slot(true, ENTRIES - 1).bytes, event(9).bytes, EVENT), 0);
    // Looking at the slot alone would miss a stray access elsewhere; an unreduced index of 65535
    // would reach far beyond the ring's 4 events.
    for (const hostmem::access_s &a : hostmem::accesses()) {
        EXPECT_GE(a.addr.bus_addr, HOST_RING);
        EXPECT_LE(a.addr.bus_addr + a.len, HOST_RING + ENTRIES * EVENT);
    }
    EXPECT_EQ(next.p_index(), 0);
}

TEST_F(NotifyQueue, RefusesRingsAndInterruptsThatAreNone)
{
    q_ = std::make_unique<NotifyQ>("lif70", LIF, 7, 0, 64, INTR_BASE, true, devcmd_, 4096);
    const struct {
        const char *what;
        uint64_t ring;
        uint8_t ring_size;
        uint16_t intr_index;
        uint64_t qstate;
    } cases[] = {
        {"ring of 2 events", HOST_RING, 1, 0, QSTATE},
        {"ring above 2^16 events", HOST_RING, 17, 0, QSTATE},
        {"bus address beyond 2^52", 1ull << 52, RING_SIZE, 0, QSTATE},
        {"interrupt beyond the card's", HOST_RING, RING_SIZE, INTR_COUNT, QSTATE},
        {"state outside card memory", HOST_RING, RING_SIZE, 0, 1ull << 62},
    };
    // Each row spoils one argument and keeps the others valid, so a refusal points at that
    // argument. The ring size is a power of two's exponent: 1 means 2 events, 17 means 131072.
    for (const auto &c : cases) {
        EXPECT_FALSE(q_->Init(c.ring, c.ring_size, c.intr_index, 0, 0, 1, 2, c.qstate, nullptr,
                              true, true, false))
            << c.what;
    }
    EXPECT_FALSE(q_->Post(event(1).bytes));

    // The staging ring needs its memory: the region holds two.
    EXPECT_TRUE(q_->AllocRing());
    // The 8K region divided by 4096 bytes for each staging ring gives two, so q_ and this queue
    // use it up and the third must fail.
    NotifyQ second("b", LIF, 7, 0, 64, INTR_BASE, true, devcmd_, 4096);
    EXPECT_TRUE(second.AllocRing());
    NotifyQ third("c", LIF, 7, 0, 64, INTR_BASE, true, devcmd_, 4096);
    EXPECT_FALSE(third.AllocRing());
    NotifyQ no_allocator("d", LIF, 7, 0, 64, INTR_BASE, true, nullptr, 4096);
    EXPECT_FALSE(no_allocator.AllocRing());

    callrecord::log_start();
    callrecord::fail_next("NotifyQ::AllocRing", false);
    // With a staging size of 0 no allocator is needed, so the first failure can only be the
    // injected one; the second call shows that it is used up after one call.
    NotifyQ injected("e", LIF, 7, 0, 64, INTR_BASE, true, nullptr, 0);
    EXPECT_FALSE(injected.AllocRing());
    EXPECT_TRUE(injected.AllocRing());
}

}    // namespace
