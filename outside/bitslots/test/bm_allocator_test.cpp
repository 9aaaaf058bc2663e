#include <gtest/gtest.h>

#include "sdk/lib/bitslots/bm_allocator.hpp"

using sdk::lib::BMAllocator;

namespace {

TEST(BMAllocator, AllocTakesTheFirstAlignedFreeRun)
{
    BMAllocator bm(200);
    EXPECT_EQ(bm.Alloc(3), 0);
    EXPECT_EQ(bm.Alloc(1, 4), 4);        // 3 is free but not aligned
    EXPECT_EQ(bm.Alloc(70), 5);          // across a word boundary
    EXPECT_EQ(bm.Alloc(2, 64), 128);
    EXPECT_EQ(bm.Alloc(1), 3);
    EXPECT_EQ(bm.Alloc(60), 130);
    EXPECT_EQ(bm.Alloc(54), -1);         // the gaps: 53 units at 75, 10 at 190
    EXPECT_EQ(bm.Alloc(53), 75);
    EXPECT_EQ(bm.Alloc(10), 190);
    EXPECT_EQ(bm.Alloc(1), -1);
    EXPECT_EQ(bm.Alloc(0), -1);
}

// Full words are passed over whole, the holes between them still found.
TEST(BMAllocator, AllocFindsTheHolesAmongFullWords)
{
    BMAllocator bm(512);
    ASSERT_EQ(bm.Alloc(300), 0);
    bm.Free(130, 3);    // too small for 4
    bm.Free(260, 8);
    EXPECT_EQ(bm.Alloc(4, 4), 260);
    EXPECT_EQ(bm.Alloc(3), 130);
    EXPECT_EQ(bm.Alloc(4, 8), 264);
    EXPECT_EQ(bm.Alloc(1), 300);
    EXPECT_EQ(bm.Alloc(212), -1);
    EXPECT_EQ(bm.Alloc(211), 301);
}

TEST(BMAllocator, ReserveFreeAndTestRuns)
{
    BMAllocator bm(130);
    EXPECT_TRUE(bm.IsFree(0, 130));
    EXPECT_EQ(bm.CheckAndReserve(60, 10), 60);
    struct {
        uint64_t first, n;
        bool free;
    } cases[] = {{0, 60, true}, {59, 2, false}, {69, 1, false}, {70, 60, true},
                 {70, 61, false}, {130, 1, false}, {0, 0, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(bm.IsFree(c.first, c.n), c.free) << c.first << "+" << c.n;
    }
    EXPECT_EQ(bm.CheckAndReserve(65, 10), -1);
    EXPECT_EQ(bm.CheckAndReserve(125, 10), -1);    // past the end
    EXPECT_TRUE(bm.IsFree(70, 5));                 // a refused reserve takes nothing
    bm.Free(62, 3);
    EXPECT_TRUE(bm.IsFree(62, 3));
    EXPECT_FALSE(bm.IsFree(60, 3));
    bm.Free(0, 1000);
    EXPECT_TRUE(bm.IsFree(0, 130));
}

}    // namespace
