/*
 * Checks placement, reservation, freeing, the registry and the construction checks of the region
 * allocator against addresses worked out by hand. One partition description is written to a
 * temporary file and loaded once for the suite. Allocators are destroyed after each test, because
 * the registry would otherwise return an old one with its old unit and alignment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/expect_assert.hpp"

using sdk::lib::mem_allocator;
using sdk::platform::utils::mpartition;

namespace {

// The "pad" region takes 1M, which is 0x100000, so with the partition starting here "pool" begins
// at HBM + 0x100000.
constexpr uint64_t HBM = 0xC0000000ull;

// One partition for the whole program: "pool" at 0x100000, "skewed" not
// aligned to 4 KiB, "big" beyond 4 GiB.
class MemAllocatorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char *tmp = getenv("TMPDIR");
        // The process id keeps runs that share a temporary directory from overwriting each other's
        // file.
        path_ = std::string(tmp ? tmp : "/tmp") + "/mem_allocator_test_" +
                std::to_string(getpid()) + ".json";
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the partition reads it.
        std::ofstream(path_) << R"({"regions": [
            {"name": "pad", "size": "1M"},
            {"name": "pool", "size": "64K"},
            {"name": "odd", "size": "64B"},
            {"name": "skewed", "size": "64K"},
            {"name": "big", "size": "5G", "align": "1G"}]})";
        mpart_ = mpartition::factory(path_.c_str());
        ASSERT_NE(mpart_, nullptr);
    }
    static void TearDownTestSuite()
    {
        mpartition::destroy(mpart_);
        std::filesystem::remove(path_);
    }
    void TearDown() override
    {
        for (const char *r : {"pool", "skewed", "big"}) {
            mem_allocator::destroy(r);
        }
    }
    // The arguments count only for the first call in a test; later calls get the allocator that
    // exists.
    static mem_allocator *pool(uint64_t unit = 64, uint64_t alignment = 64)
    {
        return mem_allocator::factory("pool", unit, alignment, mpart_);
    }

    static inline std::string path_;
    static inline mpartition *mpart_ = nullptr;
};

TEST_F(MemAllocatorTest, SizesBecomeWholeUnits)
{
    mem_allocator *a = pool();
    const uint64_t base = HBM + 0x100000;
    EXPECT_EQ(a->alloc(1, 0), base);              // one unit
    // 65 bytes take units 1 and 2, so the next block starts at unit 3, 192 bytes in.
    EXPECT_EQ(a->alloc(65, 0), base + 64);        // two
    EXPECT_EQ(a->alloc(64, 0), base + 192);
    uint64_t aligned = a->alloc_64B_aligned(100);
    EXPECT_EQ(aligned % 64, 0u);
    EXPECT_EQ(aligned, base + 256);
}

TEST_F(MemAllocatorTest, AlignmentAboveTheLimitStopsTheProcess)
{
    mem_allocator *a = pool();
    EXPECT_SDK_ASSERT(a->alloc(64, 128), "align <= alignment_");
    // 0x100040 & 127 is 64, so the address itself fails the alignment check.
    EXPECT_SDK_ASSERT(a->reserve(HBM + 0x100040, 64, 128), "ASSERT FAILURE");
}

TEST_F(MemAllocatorTest, ReserveAndFreeFollowTheLiveAllocations)
{
    mem_allocator *a = pool(64, 4096);
    const uint64_t base = HBM + 0x100000;
    uint64_t block = a->alloc_4k_aligned(256);
    ASSERT_EQ(block, base);

    // The block holds units 0 to 3; this asks for 2 to 5.
    EXPECT_EQ(a->reserve(base + 128, 256), -1);    // overlaps the block
    EXPECT_FALSE(a->is_available(base + 128, 256));
    EXPECT_TRUE(a->is_available(base + 256, 256));
    EXPECT_EQ(a->reserve_64B_aligned(base + 256, 256), 0);
    // One byte still asks for a whole unit, here unit 4.
    EXPECT_FALSE(a->is_available(base + 256, 1));

    a->free(base + 64);    // inside the block: nothing happens
    EXPECT_FALSE(a->is_available(base, 256));
    a->free(base);
    EXPECT_TRUE(a->is_available(base, 256));
    EXPECT_EQ(a->reserve_4K_aligned(base, 256), 0);
    // Outside the region nothing is available or reserved.
    EXPECT_FALSE(a->is_available(base - 64, 64));
    // 0x10000 / 64 is unit 1024, one past the last unit of the 64K region.
    EXPECT_EQ(a->reserve(base + 0x10000, 64), -1);
}

TEST_F(MemAllocatorTest, ExhaustionFailsAndTheAllocatorStaysUsable)
{
    mem_allocator *a = pool(1024, 1024);
    uint64_t all = a->alloc(64 * 1024);
    ASSERT_NE(all, 0u);
    EXPECT_EQ(a->alloc(1), 0u);
    a->free(all);
    // Getting the same address back shows that free() returned the units.
    EXPECT_EQ(a->alloc(1024), all);
}

TEST_F(MemAllocatorTest, FreeOfAnUnknownAddressReleasesTheLock)
{
    mem_allocator *a = pool();
    // Runs in a child process, where alarm() turns a hang into a failed exit. 0x100040 is unit 1,
    // which nothing has allocated.
    EXPECT_EXIT(
        {
            alarm(10);    // a lock left held would hang the next call
            a->free(HBM + 0x100040);
            _exit(a->alloc(64) != 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MemAllocatorTest, RegistryKeepsOneAllocatorPerRegion)
{
    EXPECT_EQ(mem_allocator::get_region("pool"), nullptr);
    mem_allocator *a = pool();
    EXPECT_EQ(pool(4096, 4096), a);
    EXPECT_EQ(mem_allocator::get_region("pool"), a);
    EXPECT_EQ(a->alloc(1), HBM + 0x100000);
    EXPECT_EQ(a->alloc(1), HBM + 0x100040);    // still 64-byte units
    mem_allocator::destroy("pool");
    EXPECT_EQ(mem_allocator::get_region("pool"), nullptr);
    mem_allocator::destroy("never");
}

TEST_F(MemAllocatorTest, UnalignedRegionStartsAtItsFirstAlignedUnit)
{
    // "skewed" starts 64 bytes past a 4 KiB boundary: unit 0 moves to the
    // next boundary and the units that would pass the end are dropped.
    const uint64_t start = mpart_->start_addr("skewed");
    ASSERT_EQ(start % 4096, 64u);
    mem_allocator *a = mem_allocator::factory("skewed", 64, 4096, mpart_);
    EXPECT_EQ(a->alloc(64), start + 4096 - 64);
    // 64K / 64 is 1024 units; 63 are dropped and one is in use, so this takes the remaining 960.
    EXPECT_NE(a->alloc((1024 - 63 - 1) * 64), 0u);
    EXPECT_EQ(a->alloc(64), 0u);
}

TEST_F(MemAllocatorTest, AddressesPastTwoGibibytesAreExact)
{
    mem_allocator *a = mem_allocator::factory("big", 4096, 4096, mpart_);
    const uint64_t base = mpart_->start_addr("big");
    ASSERT_EQ(a->alloc(3ull << 30), base);
    EXPECT_EQ(a->alloc(4096), base + (3ull << 30));
    // 9 << 29 is 4.5 GiB, more than 32 bits can hold but inside the 5G region.
    EXPECT_EQ(a->reserve(base + (9ull << 29), 4096), 0);
    EXPECT_FALSE(a->is_available(base + (9ull << 29), 4096));
    a->free(base);
    EXPECT_TRUE(a->is_available(base, 3ull << 30));
}

TEST_F(MemAllocatorTest, BadConstructionStopsTheProcess)
{
    EXPECT_SDK_ASSERT(mem_allocator::factory("nowhere", 64, 64, mpart_), "size_ != 0");
    EXPECT_SDK_ASSERT(mem_allocator::factory("pool", 0, 64, mpart_), "alloc_unit_ != 0");
    // 48 & 47 is 32, so 48 is not a power of two.
    EXPECT_SDK_ASSERT(mem_allocator::factory("pool", 48, 64, mpart_), "alloc_unit_ - 1");
    EXPECT_SDK_ASSERT(mem_allocator::factory("pool", 64, 0, mpart_), "alignment_ > 0");
    // A 64-byte region holds 64 / 128 = 0 whole units.
    EXPECT_SDK_ASSERT(mem_allocator::factory("odd", 128, 64, mpart_), "num_units_ > 0");
}

}    // namespace
