/*
 * Runs AdminQ against a simulated card and host memory, with the test playing both the driver and
 * the LIF's command handler. A test writes tagged commands into the request ring, sets the
 * producer index in the queue state, and lets Flush or the libev loop serve them. The handler
 * records the tags and echoes them into the completions, which are read back from the completion
 * ring. The fixture's persistent record outlives its queue, so a second AdminQ can resume from it
 * as a new process would.
 */
#include "adminq/adminq.hpp"

#include <ev.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "devq/devq.hpp"
#include "hostmem/hostmem.hpp"
#include "irq/intr.hpp"
#include "sdk/test/eventually.hpp"

namespace {

constexpr uint16_t LIF = 9;
constexpr uint32_t INTR_BASE = 100;
constexpr uint16_t INTR_INDEX = 1;
constexpr uint8_t RING_SIZE = 4;
constexpr uint32_t ENTRIES = 1u << RING_SIZE;
constexpr uint64_t HOST_RING = 0x3000000;    // the driver's bus addresses
constexpr uint64_t HOST_CQ = 0x3100000;
constexpr uint64_t QSTATE = cardsim::HBM_BASE_ADDR + 0x400000;
// The service's own two queue states lie well clear of the driver's 128-byte state at QSTATE.
constexpr uint64_t REQ_QSTATE = QSTATE + 0x1000;
constexpr uint64_t RESP_QSTATE = QSTATE + 0x2000;
constexpr uint8_t OP_RESET_QUEUE = 0xEE;    // the handler resets the queue

using comp_t = std::array<uint8_t, AdminQ::COMP_SIZE>;

// The LIF's side: each command it ran, and a completion that shows which.
struct lif_s {
    // Set by the fixture after it builds the queue, because a reset command calls back into it.
    AdminQ *q = nullptr;
    std::vector<uint8_t> tags;
    // Stays false once one command has seen a dirty buffer.
    bool data_zeroed = true;

    static void handler(void *obj, void *cmd, void *req_data, void *comp, void *resp_data)
    {
        auto *lif = static_cast<lif_s *>(obj);
        auto *c = static_cast<uint8_t *>(cmd);
        auto *req = static_cast<uint8_t *>(req_data);
        auto *resp = static_cast<uint8_t *>(resp_data);
        for (uint32_t i = 0; i < AdminQ::DATA_SIZE; i++) {
            lif->data_zeroed = lif->data_zeroed && req[i] == 0 && resp[i] == 0;
        }
        memset(resp, 0xAB, AdminQ::DATA_SIZE);    // the next command must not see it
        lif->tags.push_back(c[1]);
        auto *out = static_cast<uint8_t *>(comp);
        // Fills bytes 0, 1 and 4 and leaves 2-3 and 15 to the service. The 0xFF in byte 1, next to
        // the slot number, shows that the service's own fields do not spill over it.
        out[0] = 0;
        out[1] = 0xFF;
        out[4] = c[1];
        // Re-enters the queue while it is still in the middle of serving this command.
        if (c[0] == OP_RESET_QUEUE) {
            lif->q->Reset();
        }
    }
};

// Gives each test a reset card, a loop of its own and a started service whose driver queue is
// already set up.
class AdminQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        callrecord::reset();
        loop_ = ev_loop_new(EVFLAG_AUTO);
        made();
    }
    void TearDown() override
    {
        // The queue is destroyed before the loop, since its poll timer belongs to that loop.
        q_.reset();
        ev_loop_destroy(loop_);
        callrecord::reset();
    }

    // A started service with the driver's queue set up.
    void made(uint16_t lif = LIF)
    {
        // On a repeated call the new queue is built before the assignment destroys the old one, so
        // the old one is gone by the time InitService takes pstate_.
        q_ = std::make_unique<AdminQ>("lif9", lif, 7, 2, 16, 7, 3, 16, INTR_BASE, lif_s::handler,
                                      &lif_, loop_, true, nullptr, true);
        lif_.q = q_.get();
        ASSERT_TRUE(q_->InitService(&pstate_, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr, true));
        ASSERT_TRUE(q_->Init(HOST_RING, HOST_CQ, RING_SIZE, QSTATE, INTR_INDEX, 0, 1, 2, true,
                             true, false));
    }

    // The driver: a command at a slot, then the doorbell.
    static void post(uint32_t slot, uint8_t tag, uint8_t opcode = 1)
    {
        // Byte 0 is the opcode, byte 1 the tag, and the other 62 bytes are zero.
        uint8_t cmd[AdminQ::CMD_SIZE] = {opcode, tag};
        ASSERT_EQ(hostmem::write(hostmem::tagged_addr(HOST_RING, LIF) + slot * sizeof(cmd), cmd,
                                 sizeof(cmd)),
                  sdk::SDK_RET_OK);
    }
    static void doorbell(uint16_t p_index)
    {
        // Stores the index as given, without reducing it to the ring size, which lets a test write
        // one that is out of range.
        ASSERT_EQ(devq::qstate_set_p_index(QSTATE, p_index), sdk::SDK_RET_OK);
    }
    static comp_t completion(uint32_t slot)
    {
        comp_t c;
        // A pattern no expected completion has: a read that left the buffer untouched would not
        // pass for a zeroed slot.
        c.fill(0xEE);
        EXPECT_EQ(hostmem::read(hostmem::tagged_addr(HOST_CQ, LIF) + slot * c.size(), c.data(),
                                c.size()),
                  sdk::SDK_RET_OK);
        return c;
    }
    // Posts n commands from the slot and serves them; their tags count on
    // from the first.
    void serve(uint32_t from, uint32_t n, uint8_t first_tag)
    {
        // n may be at most ENTRIES - 1. With 16 commands from slot 0 the producer index would be
        // 16 % 16 = 0, equal to the consumer index, and the ring would look empty.
        for (uint32_t i = 0; i < n; i++) {
            post((from + i) % ENTRIES, static_cast<uint8_t>(first_tag + i));
        }
        doorbell(static_cast<uint16_t>((from + n) % ENTRIES));
        q_->Flush();
    }
    static void expect_answered(uint32_t slot, uint8_t tag, bool first_pass)
    {
        const comp_t c = completion(slot);
        EXPECT_EQ(c[0], 0) << slot;
        EXPECT_EQ(c[1], 0xFF) << slot;
        // The slot is stored low byte first.
        EXPECT_EQ(c[2] | c[3] << 8, int(slot));
        EXPECT_EQ(c[4], tag) << slot;
        // The whole byte is compared, so the seven bits below the colour must be zero too.
        EXPECT_EQ(c[15], first_pass ? 0x80 : 0x00) << slot;
    }
    static void set_enabled(bool on)
    {
        // Changes the one flag and writes the rest back as read, so the rings and the producer
        // index survive.
        devq::qstate_s qs;
        ASSERT_EQ(devq::qstate_read(QSTATE, &qs), sdk::SDK_RET_OK);
        qs.flags = static_cast<uint8_t>(on ? qs.flags | devq::QSTATE_F_ENABLED
                                           : qs.flags & ~devq::QSTATE_F_ENABLED);
        ASSERT_EQ(devq::qstate_write(QSTATE, qs), sdk::SDK_RET_OK);
    }
    static bool intr_pending(void)
    {
        intr_state_t s;
        // Also false when the interrupt's state cannot be read.
        return intr_state_get(INTR_BASE + INTR_INDEX, &s) == 0 && (s.flags & INTR_STATE_PENDING);
    }

    struct ev_loop *loop_ = nullptr;
    lif_s lif_;
    adminq_pstate_v1_s pstate_{};
    std::unique_ptr<AdminQ> q_;
};

TEST_F(AdminQueue, ACommandPostedByTheHostMakesOneRoundTripOnTheLoop)
{
    post(0, 0x42);
    doorbell(1);
    EXPECT_FALSE(intr_pending());
    ASSERT_TRUE(sdk::test::eventually([this] {
        // One pass that does not block; eventually repeats it until the poll timer has come due.
        ev_run(loop_, EVRUN_NOWAIT);
        return !lif_.tags.empty();
    })) << "the loop never served the command";
    EXPECT_EQ(lif_.tags, std::vector<uint8_t>{0x42});
    expect_answered(0, 0x42, true);
    EXPECT_TRUE(intr_pending());

    // Later polls find nothing new.
    ev_run(loop_, EVRUN_ONCE);
    ev_run(loop_, EVRUN_ONCE);
    EXPECT_EQ(lif_.tags.size(), 1u);
    EXPECT_EQ(pstate_.c_index, 1);

    // Once polling stops, the loop leaves a new command to Flush.
    q_->PollStop();
    post(1, 0x43);
    doorbell(2);
    ev_timer later;
    // With polling stopped this timer gives the loop something to wait for. Four intervals are
    // long enough for a poll still running to fire first and take the command.
    ev_timer_init(&later, [](struct ev_loop *, ev_timer *, int) {}, 4 * AdminQ::POLL_INTERVAL, 0.);
    ev_timer_start(loop_, &later);
    ev_run(loop_, EVRUN_ONCE);
    EXPECT_EQ(lif_.tags.size(), 1u);
    q_->Flush();
    EXPECT_EQ(lif_.tags, (std::vector<uint8_t>{0x42, 0x43}));
}

TEST_F(AdminQueue, AFullRingAndAWrappedRingAreServedInOrder)
{
    // A full ring holds 15 of 16 slots. The wrapping case fills slots 12 to 15, then 0 to 3 in the
    // other colour. The last starts at command 19, slot 3 of the second pass, and runs to command
    // 33, so its last two are on the third pass and have the first pass's colour again.
    const struct {
        const char *what;
        uint32_t served_before;
        uint32_t posted;
    } cases[] = {
        {"a full ring", 0, ENTRIES - 1},
        {"a ring that wraps", 12, 8},
        {"a ring on its second pass", ENTRIES + 3, ENTRIES - 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        lif_ = {};
        made();
        // Advances the queue in batches the ring can hold: for 19 commands, 15 from slot 0 and
        // then 4 from slot 15, which end at slot 2.
        for (uint32_t done = 0; done < c.served_before; done += ENTRIES - 1) {
            serve(done % ENTRIES, std::min(ENTRIES - 1, c.served_before - done), 0);
        }
        lif_.tags.clear();
        serve(c.served_before % ENTRIES, c.posted, 100);
        ASSERT_EQ(lif_.tags.size(), c.posted);
        for (uint32_t i = 0; i < c.posted; i++) {
            const uint32_t n = c.served_before + i;
            EXPECT_EQ(lif_.tags[i], 100 + i);
            // n counts commands since the queue was set up: n % 16 is the slot, and an even n / 16
            // means the colour bit is set.
            expect_answered(n % ENTRIES, static_cast<uint8_t>(100 + i), (n / ENTRIES) % 2 == 0);
        }
        EXPECT_TRUE(lif_.data_zeroed);
    }
}

TEST_F(AdminQueue, AHostileIndexIsTakenModuloTheRing)
{
    // Slot 15 is filled as well, so a service that went one slot too far would show an extra tag.
    for (uint32_t slot = 0; slot < ENTRIES; slot++) {
        post(slot, static_cast<uint8_t>(slot));
    }
    // Started after the posts, because the test's own writes to the request ring would fail the
    // check below that writes go to the completion ring.
    callrecord::log_start();
    doorbell(0xFFFF);    // slot 15 of 16: slots 0 to 14 are posted
    q_->Flush();
    EXPECT_EQ(lif_.tags.size(), ENTRIES - 1);
    const auto accesses = hostmem::accesses();
    ASSERT_FALSE(accesses.empty());
    for (const hostmem::access_s &a : accesses) {
        // The service reads commands and writes completions, so the direction of an access tells
        // which ring must contain it: 16 * 64 bytes for reads, 16 * 16 for writes.
        const uint64_t base = a.write ? HOST_CQ : HOST_RING;
        const uint64_t size = ENTRIES * (a.write ? AdminQ::COMP_SIZE : AdminQ::CMD_SIZE);
        EXPECT_TRUE(a.addr.tagged && a.addr.lif == LIF);
        EXPECT_GE(a.addr.bus_addr, base);
        EXPECT_LE(a.addr.bus_addr + a.len, base + size);
    }
}

TEST_F(AdminQueue, NothingIsTakenWhileTheQueueIsOffOrQuiesced)
{
    // The command stays in the ring while the queue is disabled, and the Flush after enabling
    // takes it without a new doorbell.
    set_enabled(false);
    serve(0, 1, 1);
    EXPECT_TRUE(lif_.tags.empty());
    set_enabled(true);
    q_->Flush();
    EXPECT_EQ(lif_.tags, std::vector<uint8_t>{1});

    adminq_pstate_hitless_v1_s saved;
    ASSERT_TRUE(q_->Quiesce(&saved, nullptr, true));
    serve(1, 1, 2);
    EXPECT_EQ(lif_.tags.size(), 1u);
    // The saved index is still 1: the second command was posted but not taken.
    EXPECT_EQ(saved.pstate.c_index, 1);
    ASSERT_TRUE(q_->Quiesce(nullptr, nullptr, false));
    q_->Flush();
    EXPECT_EQ(lif_.tags, (std::vector<uint8_t>{1, 2}));
}

TEST_F(AdminQueue, ANewProcessResumesFromTheRecord)
{
    serve(0, 3, 1);
    const adminq_pstate_v1_s record = pstate_;
    q_.reset();

    // Each copy breaks one condition, so each refusal has a single cause.
    adminq_pstate_v1_s others = record;
    others.lif = LIF + 1;
    adminq_pstate_v1_s never_started = record;
    never_started.flags &= static_cast<uint8_t>(~ADMINQ_PSTATE_F_SERVICE);
    AdminQ next("lif9", LIF, 7, 2, 16, 7, 3, 16, INTR_BASE, lif_s::handler, &lif_, loop_, true,
                nullptr, true);
    EXPECT_FALSE(next.StatefulInit(&others, REQ_QSTATE, RESP_QSTATE, nullptr, true));
    EXPECT_FALSE(next.StatefulInit(&never_started, REQ_QSTATE, RESP_QSTATE, nullptr, true));
    // Resumes on pstate_ itself, not a copy, since the service goes on updating the record it is
    // given; c_index is checked in it below.
    ASSERT_TRUE(next.StatefulInit(&pstate_, REQ_QSTATE, RESP_QSTATE, nullptr, true));
    lif_.tags.clear();
    post(3, 9);
    doorbell(4);
    next.Flush();
    EXPECT_EQ(lif_.tags, std::vector<uint8_t>{9});
    expect_answered(3, 9, true);
    EXPECT_EQ(pstate_.c_index, 4);
}

// A record whose driver's queue state is not one of the LIF's admin queues
// in the queue-state map (two of them, QSTATE second) is refused by both
// ways of resuming; the LIF's own is served.
TEST_F(AdminQueue, ARecordNamingAnotherQueuesStateIsRefused)
{
    serve(0, 1, 1);
    const adminq_pstate_v1_s record = pstate_;
    adminq_pstate_hitless_v1_s saved;
    q_->HitlessSave(&saved);
    q_.reset();
    const adminq_qstate_lookup_t map = [](uint32_t qid) -> int64_t {
        // Queue 0's state lies 128 bytes before QSTATE, queue 1's is QSTATE, and -1 ends the list.
        constexpr int64_t states[] = {int64_t{QSTATE} - AdminQ::QSTATE_SIZE, int64_t{QSTATE}};
        return qid < 2 ? states[qid] : -1;
    };
    AdminQ next("lif9", LIF, 7, 2, 16, 7, 3, 16, INTR_BASE, lif_s::handler, &lif_, loop_, true,
                nullptr, true);
    next.SetQueueStateMap(map);
    // None of these equals a state in the map. QSTATE + 8 lies inside the right state, which shows
    // that the start address must match exactly.
    for (const uint64_t other : {REQ_QSTATE, QSTATE + 8, uint64_t{0xc0001000}}) {
        SCOPED_TRACE(other);
        adminq_pstate_v1_s patched = record;
        patched.host_qstate = other;
        EXPECT_FALSE(next.StatefulInit(&patched, REQ_QSTATE, RESP_QSTATE, nullptr, true));
        adminq_pstate_hitless_v1_s patched_hitless = saved;
        patched_hitless.pstate.host_qstate = other;
        EXPECT_FALSE(next.HitlessInit(&patched_hitless, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr));
    }
    pstate_ = record;
    // The same object was refused six times above, so a refusal must leave it able to resume.
    ASSERT_TRUE(next.StatefulInit(&pstate_, REQ_QSTATE, RESP_QSTATE, nullptr, true));
    lif_.tags.clear();
    post(1, 4);
    doorbell(2);
    next.Flush();
    EXPECT_EQ(lif_.tags, std::vector<uint8_t>{4});
}

TEST_F(AdminQueue, ADriverQueueSetUpBeforeTheServiceStartsIsKeptInTheRecord)
{
    AdminQ early("lif9", LIF, 7, 2, 16, 7, 3, 16, INTR_BASE, lif_s::handler, &lif_, loop_, true,
                 nullptr, true);
    // Init comes before InitService here, so the queue is first kept in the object's own record
    // and has to move to the caller's when the service starts.
    ASSERT_TRUE(early.Init(HOST_RING, HOST_CQ, RING_SIZE, QSTATE, INTR_INDEX, 0, 1, 2, true, true,
                           false));
    post(0, 3);
    doorbell(1);
    early.Flush();
    EXPECT_TRUE(lif_.tags.empty());    // no service yet

    adminq_pstate_v1_s record{};
    ASSERT_TRUE(early.InitService(&record, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr, true));
    EXPECT_EQ(record.host_qstate, QSTATE);
    EXPECT_EQ(record.lif, LIF);
    early.Flush();
    EXPECT_EQ(lif_.tags, std::vector<uint8_t>{3});
    EXPECT_EQ(record.c_index, 1);
}

TEST_F(AdminQueue, AHitlessUpgradeRestoresTheQueueStateAndKeepsNewCommands)
{
    serve(0, 2, 1);
    adminq_pstate_hitless_v1_s saved;
    q_->HitlessSave(&saved);
    q_.reset();
    // The new pipeline starts from cleared queue states; the driver posts on.
    const uint8_t cleared[AdminQ::QSTATE_SIZE] = {};
    // Clearing wipes the producer index too. The doorbell then sets it to 3, while the saved state
    // still holds 2.
    ASSERT_EQ(devq::dma_write(QSTATE, cleared, sizeof(cleared)), sdk::SDK_RET_OK);
    post(2, 7);
    doorbell(3);

    AdminQ next("lif9", LIF, 7, 2, 16, 7, 3, 16, INTR_BASE, lif_s::handler, &lif_, loop_, true,
                nullptr, true);
    ASSERT_TRUE(next.HitlessInit(&saved, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr));
    lif_.tags.clear();
    next.Flush();
    // Had the saved index 2 been restored over the 3, the ring would look empty, as the consumer
    // index is also 2, and this command would be missed.
    EXPECT_EQ(lif_.tags, std::vector<uint8_t>{7});
    expect_answered(2, 7, true);
    devq::qstate_s qs;
    ASSERT_EQ(devq::qstate_read(QSTATE, &qs), sdk::SDK_RET_OK);
    EXPECT_EQ(qs.ring_base, hostmem::tagged_addr(HOST_RING, LIF));
}

// The saved queue state is written back as the earlier process left it:
// rings it does not place in this function's host memory, or of no size a
// driver may ask for, would have the service read and complete memory that
// is not the function's.
TEST_F(AdminQueue, AHitlessRecordWhoseRingsAreNotTheFunctionsIsRefused)
{
    serve(0, 1, 1);
    adminq_pstate_hitless_v1_s saved;
    q_->HitlessSave(&saved);
    q_.reset();
    devq::qstate_s kept;
    memcpy(&kept, saved.host_qstate, sizeof(kept));
    // Each case changes one field of the good state. The ring ending past the bus starts 64 bytes
    // below 2^52, so its first command fits and the second does not; 2^20 slots exceed the limit
    // of 2^16.
    const struct {
        const char *what;
        uint64_t ring_base, cq_ring_base;
        uint8_t ring_size;
    } cases[] = {
        {"a ring of another LIF", hostmem::tagged_addr(HOST_RING, LIF + 1), kept.cq_ring_base,
         kept.ring_size},
        {"a completion ring in card memory", kept.ring_base, QSTATE + 0x10000, kept.ring_size},
        {"an untagged host ring", HOST_RING | (1ull << 63), kept.cq_ring_base, kept.ring_size},
        {"a ring ending past the bus", hostmem::tagged_addr((1ull << 52) - 64, LIF),
         kept.cq_ring_base, kept.ring_size},
        {"a ring of 2^20 slots", kept.ring_base, kept.cq_ring_base, 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        adminq_pstate_hitless_v1_s patched = saved;
        devq::qstate_s qs = kept;
        qs.ring_base = c.ring_base;
        qs.cq_ring_base = c.cq_ring_base;
        qs.ring_size = c.ring_size;
        memcpy(patched.host_qstate, &qs, sizeof(qs));
        // A new queue for each case, so nothing carries over from the one before.
        AdminQ next("lif9", LIF, 7, 2, 16, 7, 3, 16, INTR_BASE, lif_s::handler, &lif_, loop_,
                    true, nullptr, true);
        EXPECT_FALSE(next.HitlessInit(&patched, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr));
        // A command is waiting at the slot the record would resume from, so an empty tag list
        // shows that the refused queue really serves nothing.
        post(1, 9);
        doorbell(2);
        lif_.tags.clear();
        next.Flush();
        EXPECT_TRUE(lif_.tags.empty());
        devq::qstate_s now;
        ASSERT_EQ(devq::qstate_read(QSTATE, &now), sdk::SDK_RET_OK);
        EXPECT_EQ(now.ring_base, kept.ring_base) << "the queue state is left as it was";
    }
}

TEST_F(AdminQueue, ResetForgetsTheQueueEvenFromInsideACommand)
{
    post(0, 1, OP_RESET_QUEUE);
    post(1, 2);
    doorbell(2);
    q_->Flush();
    // The resetting command ran; nothing after it, and no completion into
    // the rings the reset took away.
    EXPECT_EQ(lif_.tags, std::vector<uint8_t>{1});
    // completion() starts from 0xEE bytes, so zeros here were read from the ring and mean that
    // nothing was written to the slot.
    EXPECT_EQ(completion(0), comp_t{});
    EXPECT_FALSE(pstate_.flags & ADMINQ_PSTATE_F_HOST_QUEUE);
    devq::qstate_s qs;
    ASSERT_EQ(devq::qstate_read(QSTATE, &qs), sdk::SDK_RET_OK);
    EXPECT_EQ(qs.ring_base, 0u);

    ASSERT_TRUE(q_->Init(HOST_RING, HOST_CQ, RING_SIZE, QSTATE, INTR_INDEX, 0, 1, 2, true, true,
                         false));
    // Served from slot 0 in the first pass's colour: Init starts the ring over and does not
    // continue from the index before the reset.
    serve(0, 1, 5);
    EXPECT_EQ(lif_.tags, (std::vector<uint8_t>{1, 5}));
    expect_answered(0, 5, true);
}

TEST_F(AdminQueue, InitRefusesRingsAndInterruptsThatAreNone)
{
    // One argument is bad in each row. Ring sizes 1 and 17 lie just outside 2 to 16. The rings
    // ending past the bus have room for exactly one entry, 64 or 16 bytes, below 2^52.
    const struct {
        const char *what;
        uint64_t ring, cq_ring;
        uint8_t ring_size;
        uint16_t intr_index;
        uint64_t qstate;
    } cases[] = {
        {"ring of 2 commands", HOST_RING, HOST_CQ, 1, 0, QSTATE},
        {"ring above 2^16 commands", HOST_RING, HOST_CQ, 17, 0, QSTATE},
        {"request ring beyond the bus", 1ull << 52, HOST_CQ, RING_SIZE, 0, QSTATE},
        {"completion ring beyond the bus", HOST_RING, 1ull << 52, RING_SIZE, 0, QSTATE},
        // Their last slots would carry into the tag: another function's memory.
        {"request ring ending past the bus", (1ull << 52) - 64, HOST_CQ, RING_SIZE, 0, QSTATE},
        {"completion ring ending past the bus", HOST_RING, (1ull << 52) - 16, RING_SIZE, 0,
         QSTATE},
        {"interrupt beyond the card's", HOST_RING, HOST_CQ, RING_SIZE, INTR_COUNT, QSTATE},
        {"state outside card memory", HOST_RING, HOST_CQ, RING_SIZE, 0, 1ull << 62},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(q_->Init(c.ring, c.cq_ring, c.ring_size, c.qstate, c.intr_index, 0, 1, 2,
                              true, true, false))
            << c.what;
    }
    // The service has nowhere to keep its state without a record, and it refuses a queue state
    // outside card memory as Init does.
    EXPECT_FALSE(q_->InitService(nullptr, 0, 1, 2, REQ_QSTATE, RESP_QSTATE, nullptr, true));
    EXPECT_FALSE(q_->InitService(&pstate_, 0, 1, 2, 1ull << 62, RESP_QSTATE, nullptr, true));

    callrecord::log_start();
    // The failure is armed for one call: the first valid Init is refused, and the same call right
    // after it succeeds.
    callrecord::fail_next("AdminQ::Init", false);
    EXPECT_FALSE(q_->Init(HOST_RING, HOST_CQ, RING_SIZE, QSTATE, 0, 0, 1, 2, true, true, false));
    EXPECT_TRUE(q_->Init(HOST_RING, HOST_CQ, RING_SIZE, QSTATE, 0, 0, 1, 2, true, true, false));
}

}    // namespace
