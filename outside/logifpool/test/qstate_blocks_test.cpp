#include <gtest/gtest.h>

#include "qstate_blocks.hpp"

using sdk::platform::utils::qstate_blocks;

namespace {

constexpr uint64_t PAGE = qstate_blocks::PAGE;

TEST(QstateBlocks, ARegionAtAddressZeroNeverHandsOutZero)
{
    qstate_blocks blocks(0, 4 * PAGE);
    EXPECT_FALSE(blocks.take(0, PAGE));
    EXPECT_EQ(blocks.alloc(PAGE), PAGE);
    EXPECT_EQ(blocks.alloc(2 * PAGE), 2 * PAGE);
    EXPECT_EQ(blocks.alloc(PAGE), 0u);    // the first page is never used
}

TEST(QstateBlocks, AFreedBlockIsReusedAndTakenRangesMustNotMeet)
{
    const uint64_t start = 0xc0100000;
    qstate_blocks blocks(start, 8 * PAGE);
    const uint64_t a = blocks.alloc(2 * PAGE);
    const uint64_t b = blocks.alloc(PAGE);
    EXPECT_EQ(a, start);
    EXPECT_EQ(b, start + 2 * PAGE);
    blocks.release(a);
    EXPECT_EQ(blocks.alloc(PAGE), start);    // first fit, in the freed block
    EXPECT_FALSE(blocks.take(start + PAGE / 2, PAGE));    // meets the block at start
    EXPECT_FALSE(blocks.take(b + PAGE - 64, 64 + PAGE));  // meets b
    EXPECT_TRUE(blocks.take(start + PAGE, PAGE));         // the rest of the freed block
    EXPECT_EQ(blocks.alloc(5 * PAGE), b + PAGE);
    EXPECT_EQ(blocks.alloc(PAGE), 0u);
}

}    // namespace
