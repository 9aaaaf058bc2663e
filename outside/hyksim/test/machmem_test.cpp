/*
 * Allocates machine pages from a memory pool and checks how they are mapped, translated and
 * placed. The fixture gives each test a fresh pool and destroys it afterwards, which works only
 * when the test has freed its pages. The mapping test writes through one kernel address and reads
 * the same bytes back through a direct address, the simulated card and a user mapping. The other
 * two tests look at how many runs an allocation may be split into and which part of memory it may
 * come from.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "cardsim/card.hpp"
#include "hyk/machmem.h"
#include "hyksim/kernel.hpp"
#include "hyksim/machine_memory.hpp"
#include "hyksim/user_buffer.hpp"

namespace {

class MachineMemory : public ::testing::Test {
protected:
    void SetUp(void) override
    {
        // The leak check in TearDown must not see what an earlier test left behind.
        hyksim::reclaim_leaks();
        hyk_MemPoolProps props = {};
        hyk_NameInitialize(&props.name, "testPool");
        props.type = HYK_MEM_POOL_LEAF;
        props.limit = 0x4840000;
        ASSERT_EQ(hyk_MemPoolCreate(&props, &pool), HYK_OK);
    }
    void TearDown(void) override
    {
        // Fragmentation is state of the simulated machine, not of the pool, so it has to be undone
        // before the next test.
        hyksim::machine_unfragment();
        EXPECT_EQ(hyk_MemPoolDestroy(pool), HYK_OK);
        EXPECT_TRUE(hyksim::leaks().empty()) << hyksim::leaks().text();
        hyksim::reclaim_leaks();
    }
    hyk_MemPool pool = nullptr;
};

TEST_F(MachineMemory, RunsMapToOneAddressAndTranslateBothWays)
{
    hyk_MpnRange a, b;
    uint32_t runs = 0;
    ASSERT_EQ(hyk_MemPoolAllocPages(pool, 2, 1, nullptr, &a, &runs), HYK_OK);
    ASSERT_EQ(hyk_MemPoolAllocPages(pool, 3, 1, nullptr, &b, &runs), HYK_OK);
    EXPECT_GE(a.startMPN * HYK_PAGE_SIZE, HYK_MACHINE_MEMORY_BASE);
    // The order is deliberately not the order of allocation: b fills pages 0 to 2 of the mapping
    // and a pages 3 and 4, so page 3 is the first page of a.
    const hyk_MpnRange both[] = {b, a};
    void *va = nullptr;
    ASSERT_EQ(hyk_Map(both, 2, &va), HYK_OK);
    auto *bytes = static_cast<unsigned char *>(va);
    std::memset(bytes, 0x11, 5 * HYK_PAGE_SIZE);
    bytes[3 * HYK_PAGE_SIZE] = 0x22;    // the first page of a
    void *direct = nullptr;
    ASSERT_EQ(hyk_MA2VA(a.startMPN * HYK_PAGE_SIZE, &direct), HYK_OK);
    EXPECT_EQ(*static_cast<unsigned char *>(direct), 0x22);
    // The card sees the same byte at that address of its memory.
    EXPECT_EQ(*cardsim::card::instance()->phys(a.startMPN * HYK_PAGE_SIZE, 1), 0x22);
    hyk_MA ma = 0;
    // The offset within the page survives translation: byte 5 of mapped page 3 is byte 5 of the
    // first page of a.
    ASSERT_EQ(hyk_VA2MA(bytes + 3 * HYK_PAGE_SIZE + 5, &ma), HYK_OK);
    EXPECT_EQ(ma, a.startMPN * HYK_PAGE_SIZE + 5);
    ASSERT_EQ(hyk_VA2MA(direct, &ma), HYK_OK);
    EXPECT_EQ(ma, a.startMPN * HYK_PAGE_SIZE);
    // This address lies below HYK_MACHINE_MEMORY_BASE, where no page was allocated.
    EXPECT_EQ(hyk_MA2VA(0x1000, &direct), HYK_INVALID_ADDRESS);
    // The tool sees the same bytes through its own mapping.
    hyk_UserVA user = 0;
    ASSERT_EQ(hyk_MapToUser(both, 2, &user), HYK_OK);
    unsigned char byte = 0;
    ASSERT_EQ(hyk_CopyFromUser(&byte, user + 3 * HYK_PAGE_SIZE, 1), HYK_OK);
    EXPECT_EQ(byte, 0x22);
    EXPECT_EQ(hyk_UnmapFromUser(user), HYK_OK);
    EXPECT_EQ(hyk_Unmap(va), HYK_OK);
    // The pool still has pages out, so it refuses to go and stays usable for the two frees below
    // and for TearDown.
    EXPECT_EQ(hyk_MemPoolDestroy(pool), HYK_BUSY);
    EXPECT_EQ(hyk_MemPoolFreePages(pool, &a, 1), HYK_OK);
    EXPECT_EQ(hyk_MemPoolFreePages(pool, &b, 1), HYK_OK);
}

TEST_F(MachineMemory, FragmentedPagesComeInMoreRunsUpToTheLimit)
{
    hyksim::machine_fragment(2);    // no free run is longer than one page
    hyk_MpnRange runs[64];
    uint32_t count = 0;
    // Eight pages in runs of one page need eight runs, so a limit of 4 fails and a limit of 64
    // succeeds with a count of 8.
    EXPECT_EQ(hyk_MemPoolAllocPages(pool, 8, 4, nullptr, runs, &count), HYK_NO_MEMORY);
    ASSERT_EQ(hyk_MemPoolAllocPages(pool, 8, 64, nullptr, runs, &count), HYK_OK);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(hyk_MemPoolFreePages(pool, runs, count), HYK_OK);
}

TEST_F(MachineMemory, PlacementLimitsWhereRunsComeFrom)
{
    const uint64_t quarter = hyksim::machine_free_pages() / 4;
    hyk_MemPoolAllocProps below = {6, 1, 1};
    hyk_MpnRange run;
    uint32_t count = 0;
    // With this placement a quarter of the free pages is the most that can be had: one page more
    // fails, and exactly a quarter comes as a single run.
    EXPECT_EQ(hyk_MemPoolAllocPages(pool, quarter + 1, 1, &below, &run, &count), HYK_NO_MEMORY);
    ASSERT_EQ(hyk_MemPoolAllocPages(pool, quarter, 1, &below, &run, &count), HYK_OK);
    EXPECT_EQ(hyk_MemPoolFreePages(pool, &run, 1), HYK_OK);
    // A second value of 0 or 5 is refused as a bad parameter.
    for (hyk_MemPoolAllocProps bad : {hyk_MemPoolAllocProps{6, 0, 0}, hyk_MemPoolAllocProps{6, 5, 0}}) {
        EXPECT_EQ(hyk_MemPoolAllocPages(pool, 1, 1, &bad, &run, &count), HYK_BAD_PARAM);
    }
    // Here the request is well formed but finds no memory, so the answer differs from that for the
    // malformed ones above.
    hyk_MemPoolAllocProps other_node = {0, 0, 2};
    EXPECT_EQ(hyk_MemPoolAllocPages(pool, 1, 1, &other_node, &run, &count), HYK_NO_MEMORY);
}

}    // namespace
