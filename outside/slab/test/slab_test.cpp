/*
 * Exercises the slab through its public calls: refused arguments, growth, reuse, zeroing, refused
 * frees, a fixed-size slab, an injected factory failure and use by several threads. Most cases
 * share one configuration of 512 elements to a block, so the expected block counts follow from how
 * many elements are out at once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/slab/slab.hpp"

using sdk::lib::slab;

namespace {

// Lets unique_ptr give the slab back through destroy; unique_ptr skips the call when the factory
// returned null.
struct slab_deleter {
    void operator()(slab *s) const { slab::destroy(s); }
};
using slab_ptr = std::unique_ptr<slab, slab_deleter>;

// The worker's message slab: 48-byte elements, 512 to a block, thread-safe,
// growing and zeroing.
slab_ptr
worker_msg_slab (void)
{
    return slab_ptr(slab::factory("worker-msg", 69, 48, 512, true, true, true));
}

TEST(Slab, RefusesWhatItCannotServe)
{
    // A made-up address is enough, because the factory only tests the pointer for null and never
    // follows it.
    auto *mmgr = reinterpret_cast<sdk::lib::shmmgr *>(uintptr_t{0x1000});
    // Exactly k_name_max characters, the shortest length that is refused.
    const std::string long_name(slab::k_name_max, 'n');
    EXPECT_EQ(slab::factory(nullptr, 1, 8, 4), nullptr);
    EXPECT_EQ(slab::factory("", 1, 8, 4), nullptr);
    EXPECT_EQ(slab::factory(long_name.c_str(), 1, 8, 4), nullptr);
    EXPECT_EQ(slab::factory("s", 1, 0, 4), nullptr);
    EXPECT_EQ(slab::factory("s", 1, 8, 0), nullptr);
    EXPECT_EQ(slab::factory("s", 1, 8, 4, true, true, true, mmgr), nullptr);
}

TEST(Slab, GrowsABlockAtATimeAndReusesFreedElements)
{
    slab_ptr s = worker_msg_slab();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->name(), "worker-msg");
    EXPECT_EQ(s->slab_id(), 69u);
    EXPECT_EQ(s->num_blocks(), 1u);

    std::set<uint8_t *> elems;
    // Takes the whole first block, so the count must still be 1 afterwards.
    for (int i = 0; i < 512; i++) {
        auto *e = static_cast<uint8_t *>(s->alloc());
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 8, 0u);
        memset(e, 0xa5, 48);    // would spill into a neighbour if too close
        elems.insert(e);
    }
    EXPECT_EQ(s->num_blocks(), 1u);
    // No two elements overlap.
    uint8_t *prev = nullptr;
    // The set iterates in ascending address order, so comparing each element with the one before
    // it covers every pair of neighbours.
    for (uint8_t *e : elems) {
        if (prev) {
            EXPECT_GE(e - prev, 48);
        }
        prev = e;
    }

    // Element 513 finds the free list empty and forces the second block.
    void *extra = s->alloc();
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(s->num_blocks(), 2u);
    EXPECT_EQ(s->num_in_use(), 513u);

    // This freed element goes to the end of the free list, so the next alloc must return it ahead
    // of the unused rest of block two.
    uint8_t *back = *elems.begin();
    EXPECT_EQ(s->free(back), sdk::SDK_RET_OK);
    auto *again = static_cast<uint8_t *>(s->alloc());
    EXPECT_EQ(again, back);
    // Zeroed although the last user filled it.
    for (int i = 0; i < 48; i++) {
        ASSERT_EQ(again[i], 0) << i;
    }
    EXPECT_EQ(s->num_blocks(), 2u);
}

TEST(Slab, FreeRefusesForeignAndFreedElements)
{
    slab_ptr s = worker_msg_slab();
    ASSERT_NE(s, nullptr);
    auto *e = static_cast<uint8_t *>(s->alloc());
    int not_ours = 0;
    EXPECT_EQ(s->free(nullptr), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(s->free(&not_ours), sdk::SDK_RET_INVALID_ARG);
    // Eight bytes into a 48-byte element is inside the block but not at a start.
    EXPECT_EQ(s->free(e + 8), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(s->free(e), sdk::SDK_RET_OK);
    EXPECT_EQ(s->free(e), sdk::SDK_RET_DUPLICATE_FREE);
    // A refused free changed nothing: the element goes out once.
    EXPECT_EQ(s->alloc(), e);
    // Had the second free been accepted, e would be listed twice and come out again here.
    EXPECT_NE(s->alloc(), e);
    EXPECT_EQ(s->num_in_use(), 2u);
}

TEST(Slab, WithoutGrowthTheFirstBlockIsAll)
{
    slab_ptr s(slab::factory("fixed", 3, 16, 2, false, false, false));
    ASSERT_NE(s, nullptr);
    void *a = s->alloc();
    void *b = s->alloc();
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(s->alloc(), nullptr);
    EXPECT_EQ(s->num_alloc_fails(), 1u);
    EXPECT_EQ(s->num_blocks(), 1u);
    EXPECT_EQ(s->free(a), sdk::SDK_RET_OK);
    // A freed element can be served again even though the slab cannot grow.
    EXPECT_EQ(s->alloc(), a);
}

TEST(Slab, InjectedFactoryFailureGivesNoSlab)
{
    callrecord::reset();
    // One failure is armed: the first factory call uses it up and the second succeeds.
    callrecord::fail_next("slab::factory", 1);
    EXPECT_EQ(worker_msg_slab(), nullptr);
    EXPECT_NE(worker_msg_slab(), nullptr);
    callrecord::reset();
}

// Threads allocating and freeing at once never get one element twice.
TEST(Slab, ThreadSafeSlabServesThreadsAtOnce)
{
    slab_ptr s = worker_msg_slab();
    ASSERT_NE(s, nullptr);
    constexpr int threads = 4, rounds = 2000, held = 300;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; t++) {
        workers.emplace_back([&s, t] {
            std::vector<uint32_t *> mine;
            for (int r = 0; r < rounds; r++) {
                auto *e = static_cast<uint32_t *>(s->alloc());
                ASSERT_NE(e, nullptr);
                ASSERT_EQ(*e, 0u);    // zeroed: no one else wrote it since
                *e = static_cast<uint32_t>(t + 1);
                mine.push_back(e);
                // Holding 300 elements before freeing makes the threads overlap. In 2000 rounds a
                // thread empties its list six times, and the last 200 are freed after the loop.
                if (mine.size() == held) {
                    for (uint32_t *m : mine) {
                        ASSERT_EQ(*m, static_cast<uint32_t>(t + 1));
                        ASSERT_EQ(s->free(m), sdk::SDK_RET_OK);
                    }
                    mine.clear();
                }
            }
            for (uint32_t *m : mine) {
                ASSERT_EQ(s->free(m), sdk::SDK_RET_OK);
            }
        });
    }
    for (auto &w : workers) {
        w.join();
    }
    EXPECT_EQ(s->num_in_use(), 0u);
    // That is 1200 elements, and 1200 / 512 rounds up to 3 blocks.
    EXPECT_LE(s->num_blocks(), 3u);    // at most 4 x 300 held at once
}

}    // namespace
