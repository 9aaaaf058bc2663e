/*
 * Plays one table of step lists against both id pools, then tests apart what the table does not
 * cover: a size of 0, the call log with an injected failure, and threads allocating at once. The
 * wrap overloads turn either pool into a pool_s of closures that share ownership of it. A case
 * makes its own pool, runs its steps in order, and ends with a check of the count in use. Steps
 * rely on the ids that earlier ones left taken, so their order matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/indexer/indexer.hpp"
#include "sdk/lib/indexer/rte_indexer.hpp"

using sdk::sdk_ret_t;
using sdk::lib::indexer;
using sdk::lib::rte_indexer;

namespace {

// Either pool behind one face, so that one table of cases drives both.
struct pool_s {
    std::function<sdk_ret_t(uint32_t *, uint32_t, bool lowest)> alloc;
    std::function<sdk_ret_t(uint32_t, uint32_t)> reserve;
    std::function<sdk_ret_t(uint32_t, uint32_t)> free;
    std::function<uint32_t()> in_use;
    // The closures hold the pool as well, so it is destroyed when the last of them and this
    // pointer are gone.
    std::shared_ptr<void> owner;
};

pool_s
wrap (rte_indexer *made)
{
    std::shared_ptr<rte_indexer> p(made, rte_indexer::destroy);
    // The lowest flag is dropped because rte_indexer::alloc has no such choice.
    return {[p](uint32_t *id, uint32_t n, bool) { return p->alloc(id, n); },
            [p](uint32_t id, uint32_t n) { return p->alloc_withid(id, n); },
            [p](uint32_t id, uint32_t n) { return p->free(id, n); },
            [p] { return p->num_indices_allocated(); }, p};
}

pool_s
wrap (indexer *made)
{
    std::shared_ptr<indexer> p(made, indexer::destroy);
    // indexer::alloc takes lowest before the block size, the reverse of this closure. Passing them
    // in the wrong order would still compile, since bool and uint32_t convert to each other.
    return {[p](uint32_t *id, uint32_t n, bool lowest) { return p->alloc(id, lowest, n); },
            [p](uint32_t id, uint32_t n) { return p->alloc_withid(id, n); },
            [p](uint32_t id, uint32_t n) { return p->free(id, n); },
            [p] { return p->num_indices_allocated(); }, p};
}

enum op_e {
    ALLOC,        // the lowest free run (rte_indexer's only way)
    ALLOC_NEXT,   // indexer: after the last id handed out
    FILL,         // `count` single allocations give id, id + 1, ...
    RESERVE,
    FREE,
};

struct step_s {
    op_e op;
    uint32_t id;      // RESERVE, FREE: the first id; ALLOC*, FILL: the one expected
    uint32_t count;
    // Not read for FILL, whose allocations must all give OK.
    sdk_ret_t ret;
};

struct case_s {
    const char *name;
    // Called when the case runs, so the static table holds no pools and each case starts with
    // nothing taken.
    std::function<pool_s()> make;
    std::vector<step_s> steps;
    uint32_t in_use;    // at the end
};

constexpr sdk_ret_t OK = sdk::SDK_RET_OK;
constexpr sdk_ret_t EXISTS = sdk::SDK_RET_ENTRY_EXISTS;
constexpr sdk_ret_t NONE_FREE = sdk::SDK_RET_NO_RESOURCE;
constexpr sdk_ret_t BAD = sdk::SDK_RET_INVALID_ARG;
constexpr sdk_ret_t TWICE = sdk::SDK_RET_DUPLICATE_FREE;

// In the interrupts case 4 + 8 + 4 ids are taken, 0 to 15. Freeing 14 to 17 is refused because 16
// and 17 are free, and the next block landing on 16 shows that 14 and 15 stayed taken; that makes
// 18, and freeing and retaking 4 to 11 keeps it there. In the filter case, reserving 100 does not
// move the search: the next id is 4, not 101.
const case_s CASES[] = {
    {"hardware LIF ids: 64, from 0, a 65th refused",
     [] { return wrap(rte_indexer::factory(64, true, false)); },
     {{FILL, 0, 64, OK}, {ALLOC, 0, 1, NONE_FREE}, {FREE, 5, 1, OK}, {ALLOC, 5, 1, OK},
      {FREE, 5, 1, OK}, {FREE, 5, 1, TWICE}, {FREE, 64, 1, BAD}},
     63},
    {"lports: id 0 is never handed out nor taken",
     [] { return wrap(rte_indexer::factory(2048, true, true)); },
     {{ALLOC, 1, 1, OK}, {RESERVE, 0, 1, BAD}, {FREE, 0, 1, BAD}, {RESERVE, 2047, 1, OK},
      {RESERVE, 2047, 2, BAD}, {ALLOC, 2, 1, OK}},
     3},
    {"exhaustion by blocks",
     [] { return wrap(rte_indexer::factory(8, true, false)); },
     {{ALLOC, 0, 8, OK}, {ALLOC, 0, 1, NONE_FREE}, {FREE, 2, 3, OK}, {ALLOC, 0, 4, NONE_FREE},
      {ALLOC, 2, 3, OK}, {ALLOC, 0, 9, BAD}, {ALLOC, 0, 0, BAD}},
     8},
    {"interrupts: blocks, exact reserve, and a free that frees all or nothing",
     [] { return wrap(indexer::factory(256, true, false)); },
     {{ALLOC, 0, 4, OK}, {RESERVE, 4, 8, OK}, {RESERVE, 10, 4, EXISTS}, {ALLOC, 12, 4, OK},
      {FREE, 14, 4, TWICE}, {ALLOC, 16, 2, OK}, {FREE, 4, 8, OK}, {ALLOC, 4, 8, OK},
      {RESERVE, 250, 7, BAD}},
     18},
    {"filter ids (made with the defaults): never 0, a freed id waits its turn, lowest on request",
     [] { return wrap(indexer::factory(4096)); },
     {{ALLOC_NEXT, 1, 1, OK}, {ALLOC_NEXT, 2, 1, OK}, {FREE, 1, 1, OK}, {ALLOC_NEXT, 3, 1, OK},
      {ALLOC, 1, 1, OK}, {RESERVE, 0, 1, BAD}, {RESERVE, 100, 1, OK}, {RESERVE, 100, 1, EXISTS},
      {ALLOC_NEXT, 4, 1, OK}},
     5},
    {"the search after the last id wraps to the start",
     [] { return wrap(indexer::factory(6, true, true)); },
     {{FILL, 1, 5, OK}, {ALLOC_NEXT, 0, 1, NONE_FREE}, {FREE, 2, 1, OK}, {FREE, 4, 1, OK},
      {ALLOC_NEXT, 2, 1, OK}, {ALLOC_NEXT, 4, 1, OK}, {FREE, 2, 1, OK}, {ALLOC_NEXT, 2, 1, OK}},
     5},
};

TEST(id_pools, cases)
{
    for (const case_s &c : CASES) {
        // Both traces are printed with a failure; without them the shared checks below would not
        // tell which case and step went wrong.
        SCOPED_TRACE(c.name);
        pool_s pool = c.make();
        for (size_t i = 0; i < c.steps.size(); i++) {
            const step_s &s = c.steps[i];
            SCOPED_TRACE(i);
            // Larger than any id in these pools, so an alloc that returns OK without setting id
            // fails the comparison.
            uint32_t id = UINT32_MAX;
            switch (s.op) {
            case ALLOC:
            case ALLOC_NEXT:
                // ASSERT ends the whole test, later cases included, since the steps after a wrong
                // status would run on a pool in an unexpected state.
                ASSERT_EQ(pool.alloc(&id, s.count, s.op == ALLOC), s.ret);
                if (s.ret == OK) {
                    EXPECT_EQ(id, s.id);
                }
                break;
            case FILL:
                for (uint32_t n = 0; n < s.count; n++) {
                    // With lowest false an indexer goes on from the last id handed out. A new pool
                    // of 6 that skips 0 thus gives 1 to 5, and the sixth request finds nothing.
                    ASSERT_EQ(pool.alloc(&id, 1, false), OK) << n;
                    EXPECT_EQ(id, s.id + n);
                }
                break;
            case RESERVE:
                EXPECT_EQ(pool.reserve(s.id, s.count), s.ret);
                break;
            case FREE:
                EXPECT_EQ(pool.free(s.id, s.count), s.ret);
                break;
            }
        }
        EXPECT_EQ(pool.in_use(), c.in_use);
    }
}

TEST(id_pools, refuse_an_empty_pool)
{
    EXPECT_EQ(rte_indexer::factory(0), nullptr);
    EXPECT_EQ(indexer::factory(0), nullptr);
}

// The armed failure is used up by the first alloc, which leaves no id taken; the second reaches
// the pool. Both are in the log, each with the status its caller got.
TEST(id_pools, calls_are_logged_and_fail_on_demand)
{
    callrecord::log_start();
    indexer *pool = indexer::factory(4096);
    ASSERT_NE(pool, nullptr);
    uint32_t id = 0;
    callrecord::fail_next("indexer::alloc", sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(pool->alloc(&id), sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(pool->num_indices_allocated(), 0u);
    ASSERT_EQ(pool->alloc(&id), sdk::SDK_RET_OK);
    EXPECT_EQ(pool->free(id), sdk::SDK_RET_OK);

    auto allocs = callrecord::calls("indexer::alloc");
    ASSERT_EQ(allocs.size(), 2u);
    EXPECT_EQ(allocs[0].result, sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(allocs[1].result, sdk::SDK_RET_OK);
    auto frees = callrecord::calls("indexer::free");
    ASSERT_EQ(frees.size(), 1u);
    // The id is 1 because the factory's default keeps 0 back.
    EXPECT_EQ(frees[0].args, "size=4096 first=1 count=1");
    callrecord::reset();
    indexer::destroy(pool);
}

TEST(id_pools, threads_never_share_an_id)
{
    // The pool holds exactly 4 * 500 = 2000 ids and no thread holds more than 500, so a free id
    // exists for every request.
    constexpr uint32_t THREADS = 4, EACH = 500;
    rte_indexer *pool = rte_indexer::factory(THREADS * EACH, true, false);
    ASSERT_NE(pool, nullptr);
    // Sized before the threads start, so each thread changes only its own element and needs no
    // lock.
    std::vector<std::vector<uint32_t>> got(THREADS);
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < THREADS; t++) {
        // t is copied because the loop goes on changing it while the thread runs.
        threads.emplace_back([&, t] {
            // Take, give half back, take again: the pool stays exact.
            for (uint32_t round = 0; round < 2; round++) {
                // Counts from the ids still held: 0 to 500 in the first round, 250 to 500 in the
                // second. A refused alloc is not retried, so it shows as a short list.
                for (uint32_t i = got[t].size(); i < EACH; i++) {
                    uint32_t id;
                    if (pool->alloc(&id) == sdk::SDK_RET_OK) {
                        got[t].push_back(id);
                    }
                }
                for (uint32_t i = 0; round == 0 && i < EACH / 2; i++) {
                    pool->free(got[t].back());
                    got[t].pop_back();
                }
            }
        });
    }
    for (auto &th : threads) {
        th.join();
    }
    std::set<uint32_t> all;
    for (const auto &ids : got) {
        EXPECT_EQ(ids.size(), EACH);
        all.insert(ids.begin(), ids.end());
    }
    // An id given to two threads would be merged in the set and leave it below 2000.
    EXPECT_EQ(all.size(), THREADS * EACH);
    EXPECT_EQ(pool->num_indices_allocated(), THREADS * EACH);
    rte_indexer::destroy(pool);
}

}    // namespace
