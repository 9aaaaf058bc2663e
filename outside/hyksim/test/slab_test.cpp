/*
 * Checks a slab's limits, the lifetime of its objects and the arguments it refuses. Constructor
 * and destructor calls are tallied in two counters of the file, which the test resets before it
 * creates the slab.
 */
#include <gtest/gtest.h>

#include "hyk/heap.h"
#include "hyksim/kernel.hpp"

namespace {

int constructed = 0;
int destroyed = 0;

TEST(FastSlab, GivesAtMostMaxObjectsConstructedOnceThenNull)
{
    hyksim::reclaim_leaks();
    constructed = destroyed = 0;
    FastSlab *slab = FastSlab_Create(
        "cmds", 1, 512, 64, 1, 3, [](void *) { constructed++; }, [](void *) { destroyed++; });
    ASSERT_NE(slab, nullptr);
    // One object is constructed up front, for the minimum of 1, and the others when first needed.
    EXPECT_EQ(constructed, 1);
    void *objects[3];
    for (void *&o : objects) {
        o = FastSlab_Alloc(slab);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 64, 0u);
    }
    EXPECT_EQ(FastSlab_Alloc(slab), nullptr);
    EXPECT_EQ(FastSlab_DestroyWithCheck(slab), HYK_BUSY);
    FastSlab_Free(slab, objects[0]);
    // The freed object comes back without a new construction, so the tally stays at 3.
    EXPECT_EQ(FastSlab_Alloc(slab), objects[0]);
    EXPECT_EQ(constructed, 3);
    EXPECT_DEATH(FastSlab_Free(slab, &constructed), "not an object out of slab cmds");
    for (void *o : objects) {
        FastSlab_Free(slab, o);
    }
    EXPECT_EQ(FastSlab_DestroyWithCheck(slab), HYK_OK);
    EXPECT_EQ(destroyed, 3);
    EXPECT_TRUE(hyksim::leaks().empty());
}

TEST(FastSlab, BadFiguresAreRefused)
{
    // Refused in turn: an alignment of 24, which is no power of two, a minimum of 5 above the
    // maximum of 4, and a size of 0.
    EXPECT_EQ(FastSlab_Create("x", 1, 64, 24, 0, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(FastSlab_Create("x", 1, 64, 8, 5, 4, nullptr, nullptr), nullptr);
    EXPECT_EQ(FastSlab_Create("x", 1, 0, 8, 0, 4, nullptr, nullptr), nullptr);
}

}    // namespace
