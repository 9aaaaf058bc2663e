/*
 * Tests the copy queue against the simulated card and host memory, with a ring of 64 entries owned
 * by LIF 33. The fixture gives each test a reset card, an event loop and an initialised queue.
 * Tests hand the queue host addresses with bit 63 alone, then check the bytes through devq at the
 * address tagged with the LIF, which shows that the queue added the tag. Completion records and
 * queue state are read back from card memory rather than from the queue object.
 */
#include "edmaq/edmaq.hpp"

#include <ev.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "devq/devq.hpp"
#include "hostmem/hostmem.hpp"

namespace {

constexpr uint16_t LIF = 33;
constexpr uint16_t ENTRIES = 64;
constexpr uint64_t RING = cardsim::HBM_BASE_ADDR + 0x10000;
// 64 descriptors of 32 bytes fill exactly 2048 bytes, so the completion ring starts right behind
// them. Its 64 records of 16 bytes end at RING + 3072, below the queue state.
constexpr uint64_t COMP_RING = RING + 2048;
constexpr uint64_t QSTATE = RING + 4096;
constexpr uint64_t CARD_BUF = RING + 0x10000;
constexpr uint64_t HOST_BUS = 0x7700000;
constexpr uint64_t HOST_BUF = HOST_BUS | hostmem::HOST_ADDR_TAG;    // as the LIF hands it

std::vector<uint8_t>
pattern (size_t len, uint8_t seed)
{
    std::vector<uint8_t> b(len);
    for (size_t i = 0; i < len; i++) {
        // The step of 13 is odd, so the values repeat only after 256 bytes and a copy shifted by a
        // few bytes does not compare equal.
        b[i] = static_cast<uint8_t>(seed + i * 13);
    }
    return b;
}

std::vector<uint8_t>
read_at (uint64_t addr, size_t len)
{
    // Filled with 0xEE first, so a read that leaves the buffer alone cannot pass for the zeros
    // some tests expect.
    std::vector<uint8_t> b(len, 0xEE);
    EXPECT_EQ(devq::dma_read(addr, b.data(), len), sdk::SDK_RET_OK);
    return b;
}

class EdmaQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        callrecord::reset();
        loop_ = ev_loop_new(EVFLAG_AUTO);
        q_ = edma_q::factory("lif33", LIF, 7, 4, RING, COMP_RING, ENTRIES, nullptr, loop_);
        ASSERT_NE(q_, nullptr);
        ASSERT_TRUE(q_->init(nullptr, QSTATE, 0, 1, 2));
    }
    void TearDown() override
    {
        // The queue goes before the loop, because its destructor stops the idle watcher on that
        // loop.
        edma_q::destroy(q_);
        ev_loop_destroy(loop_);
        callrecord::reset();
    }

    edmaq_comp_s completion(uint16_t slot)
    {
        edmaq_comp_s c;
        EXPECT_EQ(devq::dma_read(COMP_RING + slot * sizeof(c), &c, sizeof(c)), sdk::SDK_RET_OK);
        return c;
    }

    // Fills the ring with asynchronous copies that count their completions.
    void fill(uint32_t *done)
    {
        // 63 copies fill a ring of 64. The loop does not run in between, so none of them completes
        // here.
        for (uint16_t i = 0; i < ENTRIES - 1; i++) {
            ASSERT_EQ(q_->copy_async(CARD_BUF, HOST_BUF, 64, count, done), 0) << i;
        }
    }
    static void count(void *arg) { ++*static_cast<uint32_t *>(arg); }

    struct ev_loop *loop_ = nullptr;
    edma_q *q_ = nullptr;
};

TEST_F(EdmaQueue, CopiesMoveBytesBetweenCardAndHostMemoryBothWays)
{
    // The cases run in order on one queue and so take slots 0, 1 and 2. The last one writes host
    // offsets 4093 to 4099, across the boundary at 4096.
    const struct {
        const char *what;
        uint64_t src, dst;
        uint16_t size;
    } cases[] = {
        {"card to host", CARD_BUF, HOST_BUF, edma_q::MAX_COPY},
        {"host to card", HOST_BUF + 0x8000, CARD_BUF + 0x8000, 1024},
        {"odd size across a host page", CARD_BUF + 3, HOST_BUF + 4093, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto bytes = pattern(c.size, static_cast<uint8_t>(c.size));
        // dma_write takes the address as given, so the test adds the LIF's tag that the queue adds
        // for itself.
        ASSERT_EQ(devq::dma_write(c.src & hostmem::HOST_ADDR_TAG
                                      ? hostmem::tagged_addr(c.src & ~hostmem::HOST_ADDR_TAG, LIF)
                                      : c.src,
                                  bytes.data(), bytes.size()),
                  sdk::SDK_RET_OK);
        EXPECT_EQ(q_->copy(c.src, c.dst, c.size), 0);
        uint64_t dst = c.dst & hostmem::HOST_ADDR_TAG
                           ? hostmem::tagged_addr(c.dst & ~hostmem::HOST_ADDR_TAG, LIF)
                           : c.dst;
        EXPECT_EQ(read_at(dst, c.size), bytes);
    }
    // Bit 63 alone reached the LIF's own host memory, not the untagged space.
    EXPECT_EQ(read_at(HOST_BUS, 16), std::vector<uint8_t>(16, 0));
    // Slot 1 is the second case, still on the first pass over the ring, hence colour 0x80.
    EXPECT_EQ(completion(1).status, 0);
    EXPECT_EQ(completion(1).comp_index, 1);
    EXPECT_EQ(completion(1).color, 0x80);
}

TEST_F(EdmaQueue, CompletionsWrapTheRingAndFlipTheirColour)
{
    // 66 copies: the first 64 use every slot once, the last two land in slots 0 and 1 again.
    for (int i = 0; i < ENTRIES + 2; i++) {
        ASSERT_EQ(q_->copy(CARD_BUF, HOST_BUF, 8), 0) << i;
    }
    EXPECT_EQ(completion(1).color, 0x00);    // the second pass
    EXPECT_EQ(completion(2).color, 0x80);    // still the first
    devq::qstate_s qs;
    ASSERT_EQ(devq::qstate_read(QSTATE, &qs), sdk::SDK_RET_OK);
    // Both indexes wrapped: 66 & 63 is 2.
    EXPECT_EQ(qs.p_index, 2);
    EXPECT_EQ(qs.c_index, 2);
    // Class A is 1 in the low four bits and class B is 2 in the high four, as SetUp passed them.
    EXPECT_EQ(qs.cos, 0x21);
    EXPECT_EQ(qs.ring_size, 6);
}

TEST_F(EdmaQueue, AsyncCopiesCompleteInOrderByFlushOrOnTheLoop)
{
    std::vector<int> seen;
    std::vector<std::pair<std::vector<int> *, int>> args;
    for (int i = 0; i < 3; i++) {
        args.push_back({&seen, i});
    }
    auto note = [](void *a) {
        auto *p = static_cast<std::pair<std::vector<int> *, int> *>(a);
        p->first->push_back(p->second);
    };
    const auto bytes = pattern(256, 5);
    ASSERT_EQ(devq::dma_write(CARD_BUF, bytes.data(), bytes.size()), sdk::SDK_RET_OK);
    // args has stopped growing by now, so the element pointers handed to the callbacks stay valid.
    for (auto &a : args) {
        ASSERT_EQ(q_->copy_async(CARD_BUF, HOST_BUF + 256 * a.second, 256, note, &a), 0);
    }
    EXPECT_TRUE(seen.empty());
    q_->flush();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(q_->pending(), 0u);
    // Offset 512 is the target of the third copy, 2 * 256.
    EXPECT_EQ(read_at(hostmem::tagged_addr(HOST_BUS + 512, LIF), 256), bytes);

    // A synchronous copy completes the copies queued before it first.
    seen.clear();
    ASSERT_EQ(q_->copy_async(CARD_BUF, HOST_BUF, 8, note, &args[0]), 0);
    ASSERT_EQ(q_->copy(CARD_BUF, HOST_BUF, 8), 0);
    EXPECT_EQ(seen, std::vector<int>{0});

    // The loop completes what is queued when it has nothing else to do.
    seen.clear();
    ASSERT_EQ(q_->copy_async(CARD_BUF, HOST_BUF, 8, note, &args[1]), 0);
    // A single pass without waiting is enough: with no other event pending the idle watcher runs
    // and flushes the queue.
    ev_run(loop_, EVRUN_NOWAIT);
    EXPECT_EQ(seen, std::vector<int>{1});
}

TEST_F(EdmaQueue, AFullQueueAnswersNoResource)
{
    uint32_t done = 0;
    fill(&done);
    // A refused copy takes no slot and its callback never runs, so the count after the flush is
    // 63.
    EXPECT_EQ(q_->copy_async(CARD_BUF, HOST_BUF, 64, count, &done), sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(q_->copy(CARD_BUF, HOST_BUF, 64), sdk::SDK_RET_NO_RESOURCE);
    q_->flush();
    EXPECT_EQ(done, ENTRIES - 1u);
    EXPECT_EQ(q_->copy(CARD_BUF, HOST_BUF, 64), 0);

    callrecord::log_start();
    // The armed failure answers one call, although the ring has room; the next copy goes through.
    // Both calls are in the log.
    callrecord::fail_next("edma_q_copy", sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(q_->copy(CARD_BUF, HOST_BUF, 64), sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(q_->copy(CARD_BUF, HOST_BUF, 64), 0);
    ASSERT_EQ(callrecord::calls("edma_q_copy").size(), 2u);
    // The log holds the addresses as the caller passed them, before the LIF's tag is added to the
    // host one.
    EXPECT_EQ(callrecord::calls("edma_q_copy")[0].args,
              "src=0xc0020000 dst=0x8000000007700000 size=64");
}

TEST_F(EdmaQueue, RefusesWhatNoCopyMayDo)
{
    const uint64_t other_lifs = hostmem::tagged_addr(HOST_BUS, LIF + 1);
    const struct {
        const char *what;
        uint64_t src, dst;
        uint16_t size;
    } cases[] = {
        {"nothing to copy", CARD_BUF, HOST_BUF, 0},
        {"above the largest copy", CARD_BUF, HOST_BUF, edma_q::MAX_COPY + 1},
        {"into another LIF's host memory", CARD_BUF, other_lifs, 8},
        {"from another LIF's host memory", other_lifs, CARD_BUF, 8},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(q_->copy(c.src, c.dst, c.size), sdk::SDK_RET_INVALID_ARG) << c.what;
        EXPECT_EQ(q_->copy_async(c.src, c.dst, c.size, nullptr, nullptr),
                  sdk::SDK_RET_INVALID_ARG)
            << c.what;
    }
    // These refusals come before a descriptor is written, so no slot is used up and the next copy
    // still takes slot 0.
    EXPECT_EQ(q_->pending(), 0u);
    EXPECT_EQ(read_at(other_lifs, 8), std::vector<uint8_t>(8, 0));

    // Memory that is not there fails the copy itself, in its completion.
    const uint64_t beyond = 1ull << 62;
    EXPECT_EQ(q_->copy(beyond, HOST_BUF, 8), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(completion(0).status, sdk::SDK_RET_INVALID_ARG);

    q_->reset();
    EXPECT_EQ(q_->copy(CARD_BUF, HOST_BUF, 8), sdk::SDK_RET_INVALID_OP);
    // 48 is not a power of two: 48 & 47 leaves 32.
    EXPECT_EQ(edma_q::factory("x", LIF, 7, 1, RING, COMP_RING, 48, nullptr, loop_), nullptr);
}

TEST_F(EdmaQueue, ResetDropsQueuedCopiesWithoutTheirCallbacks)
{
    uint32_t done = 0;
    fill(&done);
    q_->reset();
    // With both indexes at 0 there is nothing to flush, so this also shows that the dropped
    // callbacks do not run late.
    q_->flush();
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(q_->pending(), 0u);
    // reset also undoes init, so the queue must be programmed again before it takes a copy.
    ASSERT_TRUE(q_->init(nullptr, QSTATE, 0, 1, 2));
    EXPECT_EQ(q_->copy_async(CARD_BUF, HOST_BUF, 8, count, &done), 0);
    q_->flush();
    // Exactly one: the new copy completed, and none of the 63 dropped ones came back with it.
    EXPECT_EQ(done, 1u);
}

}    // namespace
