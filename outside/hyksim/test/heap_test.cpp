/*
 * Checks the heap calls against exact sizes: the maximum computed from descriptors, the bytes
 * charged per block, and what destroy and free do with live and dead blocks. Each test makes its
 * heap through the fixture, which reclaims leftovers first and afterwards fails the test if
 * anything is still live. A test therefore has to free its blocks and then destroy its heap, in
 * that order, because a heap with a live block stays busy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hyk/heap.h"
#include "hyksim/kernel.hpp"

namespace {

class Heap : public ::testing::Test {
protected:
    void SetUp(void) override { hyksim::reclaim_leaks(); }
    void TearDown(void) override
    {
        EXPECT_TRUE(hyksim::leaks().empty()) << hyksim::leaks().text();
        // Reclaiming after the check keeps one test's leak from failing the next one.
        hyksim::reclaim_leaks();
    }

    hyk_HeapID create(uint64_t maximum, const char *name = "testHeap")
    {
        hyk_HeapCreateProps props = {};
        hyk_NameInitialize(&props.name, name);
        props.module = 7;
        props.maximum = maximum;
        hyk_HeapID heap = 0;
        EXPECT_EQ(hyk_HeapCreate(&props, &heap), HYK_OK);
        return heap;
    }
};

TEST_F(Heap, TheNvmeDescriptorsGiveOneMaximumIn64Bits)
{
    const hyk_HeapAllocationDescriptor nvme[] = {
        {16, 64, 144},       {480, 64, 144},       {1032, 64, 4352}, {4096, 4096, 4352},
        {392, 64, 278528},   {4096, 4096, 278528}, {4096, 4096, 1},  {82200, 8, 256},
    };
    uint64_t maximum = 0;
    ASSERT_EQ(hyk_HeapDetermineMaxSize(nvme, 8, &maximum), HYK_OK);
    // Each size is rounded up to its alignment, and to at least 16, then multiplied by its count.
    // For example 1032 becomes 1088, times 4352 is 4734976, and 82200 becomes 82208 despite its
    // alignment of 8.
    EXPECT_EQ(maximum, 1309324288u);
    // A 4 MiB largest transfer for 512 commands: 4 GiB, which a 32-bit
    // maximum turns into 0, and the heap refuses 0.
    const hyk_HeapAllocationDescriptor large[] = {{8192, 16, 1024 * 512}};
    ASSERT_EQ(hyk_HeapDetermineMaxSize(large, 1, &maximum), HYK_OK);
    EXPECT_EQ(maximum, uint64_t{1} << 32);
    hyk_HeapCreateProps props = {};
    hyk_NameInitialize(&props.name, "iscsiHeap");
    props.maximum = static_cast<uint32_t>(maximum);
    hyk_HeapID heap = 0;
    EXPECT_EQ(hyk_HeapCreate(&props, &heap), HYK_BAD_PARAM);
    // 24 is not a power of two, so the descriptor is refused.
    const hyk_HeapAllocationDescriptor unaligned[] = {{64, 24, 1}};
    EXPECT_EQ(hyk_HeapDetermineMaxSize(unaligned, 1, &maximum), HYK_BAD_PARAM);
}

TEST_F(Heap, BlocksAreUnzeroedAlignedAndRefusedPastTheMaximum)
{
    hyk_HeapID heap = create(256);
    auto *a = static_cast<unsigned char *>(hyk_HeapAlloc(heap, 100));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 100; i++) {
        ASSERT_EQ(a[i], 0xA5) << i;
    }
    void *b = hyk_HeapAlign(heap, 64, 128);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 128, 0u);
    // 112 + 128 charged: 16 bytes are left.
    EXPECT_EQ(hyk_HeapAlloc(heap, 17), nullptr);
    void *c = hyk_HeapAlloc(heap, 16);
    EXPECT_NE(c, nullptr);
    hyk_HeapProps props;
    ASSERT_EQ(hyk_HeapGetProperties(heap, &props), HYK_OK);
    EXPECT_STREQ(props.name.string, "testHeap");
    EXPECT_EQ(props.module, 7u);
    EXPECT_EQ(props.used, 256u);
    EXPECT_EQ(props.liveBlocks, 3u);
    hyk_HeapFree(heap, a);
    // Freeing the first block gave back its 112 bytes, so the same request fits again in a full
    // heap.
    EXPECT_NE(a = static_cast<unsigned char *>(hyk_HeapAlloc(heap, 100)), nullptr);
    for (void *block : {static_cast<void *>(a), b, c}) {
        hyk_HeapFree(heap, block);
    }
    EXPECT_EQ(hyk_HeapDestroy(heap), HYK_OK);
}

TEST_F(Heap, DestroyWithALiveBlockIsBusyAndNamesItWithItsCaller)
{
    hyk_HeapID heap = create(4096, "busyHeap");
    void *block = hyk_HeapAlloc(heap, 40);
    // Clearing the log here lets the test expect exactly one line, the one written by the refused
    // destroy.
    hyksim::log_clear();
    EXPECT_EQ(hyk_HeapDestroy(heap), HYK_BUSY);
    const auto lines = hyksim::log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("block of 40 bytes from hyksim_memory_test+0x"), std::string::npos)
        << lines[0];
    const hyksim::leak_report report = hyksim::leaks();
    // The heap itself is the first entry and its block the second.
    ASSERT_EQ(report.leaks().size(), 2u);
    EXPECT_EQ(report.leaks()[1].subsystem, "block");
    hyk_HeapFree(heap, block);
    EXPECT_EQ(hyk_HeapDestroy(heap), HYK_OK);
}

TEST_F(Heap, FreeingABlockTwiceAborts)
{
    hyk_HeapID heap = create(4096);
    void *block = hyk_HeapAlloc(heap, 8);
    hyk_HeapFree(heap, block);
    // The second free runs in the death test's child process, so the parent's heap is intact and
    // can still be destroyed.
    EXPECT_DEATH(hyk_HeapFree(heap, block), "not a live block of heap testHeap");
    EXPECT_EQ(hyk_HeapDestroy(heap), HYK_OK);
}

#ifdef __SANITIZE_ADDRESS__
TEST_F(Heap, AFreedBlockFaultsOnUse)
{
    hyk_HeapID heap = create(4096);
    // The volatile pointer keeps the compiler from dropping the write, whose only effect is the
    // fault.
    auto *block = static_cast<volatile char *>(hyk_HeapAlloc(heap, 8));
    hyk_HeapFree(heap, const_cast<char *>(block));
    EXPECT_DEATH(block[0] = 1, "heap-use-after-free");
    EXPECT_EQ(hyk_HeapDestroy(heap), HYK_OK);
}
#endif

}    // namespace
