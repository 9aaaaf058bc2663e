/*
 * Tests the memory partition built from a JSON file: reading sizes, placing regions and holes,
 * finding them by name or address, writing the layout file and refusing bad input. Tests on
 * SamplePartition load one sample file and compare it with fixed numbers, while the others build
 * small partitions from text written in the test. A process holds one partition, which factory
 * returns as long as it lives, so a test that needs another destroys the first. Failures take
 * three forms that the tests keep apart: a null result, an exception, and an assertion that stops
 * the process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cstdlib>
#include <string>

#include "partition_fixture.hpp"
#include "sdk/lib/shmmgr/shmmgr.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/expect_assert.hpp"
#include "sdk/test/trace_capture.hpp"

using namespace sdk::platform::utils;
using boost::property_tree::ptree;

namespace {

// Address of offset 0: the address of a region is this base plus its offset.
constexpr uint64_t HBM = 0xC0000000ull;
const char *SAMPLE = "test/data/partition.json";

// Units are powers of 1024, so 10K is 10240. The last case is the largest 32-bit value and must
// come through whole.
TEST(ExtractSize, ReadsDigitsAndAUnit)
{
    struct {
        const char *text;
        uint64_t bytes;
    } cases[] = {{"10B", 10}, {"10K", 10240}, {"10M", 10485760}, {"10G", 10737418240ull},
                 {"0B", 0}, {"4294967295B", 0xFFFFFFFFull}};
    for (const auto &c : cases) {
        EXPECT_EQ(extract_size(c.text), c.bytes) << c.text;
    }
}

// The unit is required, is a single capital letter and follows the digits directly. The last text
// has the right form, but 99999999999999 * 2^30 does not fit in 64 bits.
TEST(ExtractSize, AnythingElseStopsTheProcess)
{
    for (const char *bad : {"10", "10k", "K", "10KB", "", "1 K", "-1K", "99999999999999G"}) {
        EXPECT_SDK_ASSERT(extract_size(bad), "ASSERT FAILURE") << bad;
    }
}

class SamplePartition : public PartitionTest {
protected:
    void SetUp() override
    {
        PartitionTest::SetUp();
        // Cleared before the partition is built: a value inherited from the shell would move high
        // memory and with it the expected offset of hi.
        unsetenv("HI_MEM_BASE_ADDR");
        mp_ = mpartition::factory(SAMPLE);
        ASSERT_NE(mp_, nullptr);
    }
    mpartition *mp_ = nullptr;
};

// Two sums to check when the sample changes: hole_0 runs from 0x1001 for 0xFFF bytes up to aligned
// at 0x2000, and pciemgr, mpu-trace and memtun lie back to back, filling the 64M from 0x4000000 to
// 0x8000000.
TEST_F(SamplePartition, EveryRegionAnswersByName)
{
    struct {
        const char *name;
        uint64_t offset, size;
    } cases[] = {
        {"first", 0, 0x1000},
        {"odd", 0x1000, 1},
        {"hole_0", 0x1001, 0xFFF},    // alignment skipped these bytes
        {"aligned", 0x2000, 0x1000},
        {"pciemgr", 0x4000000, 0x2000000},
        {"mpu-trace", 0x6000000, 0x1FC0000},
        {"memtun", 0x7FC0000, 0x40000},
        {"alias", 0, 0x1000},             // its base's place; no cursor moved
        {"moved", 0x10000000, 0x400},     // fixed offset; the cursor did not follow
        {"after", 0x8000400, 0x100000},
        {"cached_tbl", 0x8100400, 0x200000},
        {"dmreg", 0x340000000, 0x1000},
        {"hi", 0xF40000000, 0x40000000},
    };
    for (const auto &c : cases) {
        uint64_t size = 0;
        EXPECT_EQ(mp_->start_offset(c.name, &size), c.offset) << c.name;
        EXPECT_EQ(size, c.size) << c.name;
        // Without a size pointer the calls must work as well, so the second argument is left out
        // here.
        EXPECT_EQ(mp_->start_addr(c.name), c.offset + HBM) << c.name;
        EXPECT_EQ(mp_->size(c.name), c.size) << c.name;
        ASSERT_NE(mp_->region(c.name), nullptr) << c.name;
    }
    // The 13 entries above and the two cache markers. Holes and aliases count as regions too.
    EXPECT_EQ(mp_->num_regions(), 15u);
    EXPECT_EQ(mp_->num_holes(), 1u);
}

TEST_F(SamplePartition, UnknownAndZeroSizeRegionsHaveNoAddress)
{
    for (const char *name : {"nowhere", "cache_start", "cache_end"}) {
        // Starts at a value that no region returns, to show that a failed lookup writes 0 and does
        // not leave the variable alone.
        uint64_t size = 123;
        EXPECT_EQ(mp_->start_addr(name, &size), INVALID_MEM_ADDRESS) << name;
        EXPECT_EQ(size, 0u) << name;
    }
    EXPECT_EQ(mp_->size("nowhere"), 0u);
    EXPECT_EQ(mp_->block_size("nowhere"), 0u);
    EXPECT_EQ(mp_->block_count("nowhere"), 0u);
    EXPECT_EQ(mp_->max_elements("nowhere"), 0u);
    EXPECT_EQ(mp_->region("nowhere"), nullptr);
}

TEST_F(SamplePartition, KeysOfTheFileFillTheRecord)
{
    const mpartition_region_t *t = mp_->region("cached_tbl");
    EXPECT_EQ(t->kind, MEM_REGION_KIND_OPERTBL);
    EXPECT_EQ(t->cache_pipe, MEM_REGION_PIPE_P4IG | MEM_REGION_PIPE_P4PLUS_TXDMA);
    EXPECT_EQ(mp_->block_size("cached_tbl"), 64u);
    EXPECT_EQ(mp_->block_count("cached_tbl"), 8u);
    EXPECT_EQ(mp_->max_elements("cached_tbl"), 100u);
    EXPECT_TRUE(t->reset);
    EXPECT_FALSE(t->upg_save);
    EXPECT_TRUE(t->cached);
    // A marker carries the state that it switches to: the start marker is cached itself, the end
    // marker is not.
    EXPECT_TRUE(mp_->region("cache_start")->cached);
    EXPECT_FALSE(mp_->region("cache_end")->cached);

    const mpartition_region_t *first = mp_->region("first");
    EXPECT_EQ(first->block_size, 0xFFFFFFFFull);
    EXPECT_EQ(first->block_count, 1u);
    EXPECT_EQ(first->max_elements, 0xFFFFFFFFu);
    EXPECT_FALSE(first->upg_save);    // read only for table kinds
    EXPECT_TRUE(mp_->region("after")->upg_save);
    // The file names the base region, while the record holds its index in the table. Here that is
    // entry 0, the region called first.
    EXPECT_EQ(mp_->region("alias")->base_region, 0);
    EXPECT_EQ(mp_->region("alias")->align, 0u);
    EXPECT_TRUE(mp_->region("hi")->mem_hi);
    EXPECT_TRUE(mp_->region("hi")->loc_independent);

    const mpartition_region_t *hole = mp_->region("hole_0");
    EXPECT_EQ(hole->kind, MEM_REGION_KIND_DUMMY);
    EXPECT_EQ(hole->align, 1u);
    // Regions lie in one array, and a hole stands directly in front of the region whose alignment
    // caused it.
    EXPECT_EQ(hole + 1, mp_->region("aligned"));
}

// A region covers its start up to, but not including, start plus size: HBM + 0xFFF is the last
// byte of first, and HBM + 0x1000 already belongs to odd. Addresses in a gap, below the base or
// past a region's end give null.
TEST_F(SamplePartition, RegionByAddressFindsTheFirstHolderAndExcludesTheEnd)
{
    struct {
        uint64_t addr;
        const char *name;    // null for none
    } cases[] = {
        {HBM, "first"},    // before its alias in the table
        {HBM + 0xFFF, "first"},
        {HBM + 0x1000, "odd"},
        {HBM + 0x1001, "hole_0"},
        {HBM + 0x2FFF, "aligned"},
        {HBM + 0x3000, nullptr},
        {HBM + 0x340000FFF, "dmreg"},
        {HBM + 0x341000000, nullptr},
        {HBM - 1, nullptr},
    };
    for (const auto &c : cases) {
        const mpartition_region_t *reg = mp_->region_by_address(c.addr);
        // EXPECT_STREQ takes two null pointers as equal, so hits and misses share this line.
        EXPECT_STREQ(reg ? reg->name : nullptr, c.name) << std::hex << c.addr;
    }
}

TEST_F(SamplePartition, WalkStopsWhenTheCallbackSaysSo)
{
    std::string seen;
    mp_->walk(
        [](mpartition_region_t *reg, void *ctxt) {
            *static_cast<std::string *>(ctxt) += std::string(reg->name) + " ";
            // True ends the walk, but only after this region has been handled, so aligned is the
            // last name collected.
            return std::string(reg->name) == "aligned";
        },
        &seen);
    EXPECT_EQ(seen, "first odd hole_0 aligned ");
}

// The second file is not loaded at all: the pointer is the same and its region x stays unknown.
TEST_F(SamplePartition, SecondFactoryReturnsTheFirstPartition)
{
    EXPECT_EQ(mpartition::factory(partition("{\"name\": \"x\", \"size\": \"1K\"}").c_str()), mp_);
    EXPECT_EQ(mpartition::get_instance(), mp_);
    EXPECT_EQ(mp_->region("x"), nullptr);
}

TEST_F(SamplePartition, LayoutFileMatchesTheGoldenOne)
{
    // This path needs two new directory levels and is refused, while the one below needs a single
    // level, which the dump creates.
    ASSERT_EQ(mp_->dump_regions_info((dir() + "/new/run").c_str()), sdk::SDK_RET_ERR);
    std::string out = dir() + "/out";
    ASSERT_EQ(mp_->dump_regions_info(out.c_str()), sdk::SDK_RET_OK);
    EXPECT_EQ(read(out + "/mem.json"), read("test/data/mem_golden.json"));
    // No temporary file may stay behind next to the finished layout.
    EXPECT_NE(access((out + "/mem.json.tmp").c_str(), F_OK), 0);
}

// Alignment applies to the offset, not to the address. High memory starts at offset 0xF40000000,
// which is 61G, so the next multiple of 64G lies 3G further on. That gap becomes a hole with no
// region before it, a case of its own for the writer.
TEST_F(PartitionTest, LayoutFileHoldsAHoleInFrontOfTheFirstRegion)
{
    mpartition *mp = build(R"({"name": "hi", "size": "1K", "mem_hi": true, "align": "64G"})");
    ASSERT_NE(mp, nullptr);
    ASSERT_EQ(mp->dump_regions_info(dir().c_str()), sdk::SDK_RET_OK);
    ptree layout;
    boost::property_tree::read_json(dir() + "/mem.json", layout);
    std::string names;
    for (const auto &e : layout.get_child("regions")) {
        names += e.second.get<std::string>("name") + " ";
    }
    EXPECT_EQ(names, "hole_0 hi ");
}

TEST_F(SamplePartition, FailedLayoutWriteLeavesTheOldFileWhole)
{
    // The partition file is read again when the layout is written.
    std::string copy = write("copy.json", read(SAMPLE));
    // Destroyed first, as factory would otherwise return the partition made from the sample and
    // never open the copy.
    mpartition::destroy(mp_);
    mp_ = mpartition::factory(copy.c_str());
    ASSERT_NE(mp_, nullptr);
    ASSERT_EQ(mp_->dump_regions_info(dir().c_str()), sdk::SDK_RET_OK);
    std::string before = read(dir() + "/mem.json");

    // Cut-off JSON and an empty file both have to fail, leaving the earlier mem.json byte for byte
    // and no temporary file.
    for (const char *damage : {"{\"regions\": [", ""}) {
        write("copy.json", damage);
        EXPECT_EQ(mp_->dump_regions_info(dir().c_str()), sdk::SDK_RET_ERR);
        EXPECT_EQ(read(dir() + "/mem.json"), before);
        EXPECT_NE(access((dir() + "/mem.json.tmp").c_str(), F_OK), 0);
    }
    unlink(copy.c_str());
    EXPECT_EQ(mp_->dump_regions_info(dir().c_str()), sdk::SDK_RET_ERR);
    EXPECT_EQ(read(dir() + "/mem.json"), before);

    // Here the target itself is wrong: a plain file stands where the directory should be.
    write("plain", "");
    EXPECT_EQ(mp_->dump_regions_info((dir() + "/plain").c_str()), sdk::SDK_RET_ERR);
}

TEST_F(PartitionTest, HighMemoryStartsWhereTheEnvironmentSays)
{
    setenv("HI_MEM_BASE_ADDR", "0x2000000000", 1);
    mpartition *mp = build(R"({"name": "hi", "size": "1M", "mem_hi": true},
                             {"name": "lo", "size": "1M"})");
    // The variable has done its work once the partition is built. It is removed before the first
    // assertion, so a failure cannot leave it set for later tests.
    unsetenv("HI_MEM_BASE_ADDR");
    ASSERT_NE(mp, nullptr);
    EXPECT_EQ(mp->start_addr("hi"), 0x2000000000ull);
    // Low memory keeps its base; the variable moves high memory alone.
    EXPECT_EQ(mp->start_addr("lo"), HBM);
}

TEST_F(PartitionTest, PlacedInAManagedAreaAndReturnedToIt)
{
    // The process id keeps test runs on the same machine from sharing a segment.
    std::string name = "mpartition_test_" + std::to_string(getpid());
    sdk::lib::shmmgr *shm =
        sdk::lib::shmmgr::factory(name.c_str(), 1 << 20, sdk::lib::shm_mode_create);
    ASSERT_NE(shm, nullptr);
    // Compared again after the destroy, where the same figure shows that every byte went back to
    // the area.
    size_t free_before = shm->free_size();
    mpartition *mp = mpartition::factory(SAMPLE, shm);
    ASSERT_NE(mp, nullptr);
    EXPECT_LT(shm->free_size(), free_before);
    EXPECT_EQ(mp->start_addr("aligned"), HBM + 0x2000);
    // Has to come before the manager is destroyed, because the partition lives in the manager's
    // memory.
    mpartition::destroy(mp);
    EXPECT_EQ(mpartition::get_instance(), nullptr);
    EXPECT_EQ(shm->free_size(), free_before);
    sdk::lib::shmmgr::destroy(shm);
}

TEST_F(PartitionTest, BadFilesFailWithoutAPartition)
{
    // A result of null...
    for (const char *text : {R"({"regions": []})", R"({"other": 1})",
                             R"({"regions": [{"name": "a", "size": "1K", "base_region": "b"}]})"}) {
        EXPECT_EQ(mpartition::factory(write("f.json", text).c_str()), nullptr) << text;
    }
    // ...or the JSON library's or conversion's error.
    for (const char *text : {R"({"regions": [)", R"({"regions": [{"name": "a"}]})",
                             R"({"regions": [{"size": "1K"}]})",
                             R"({"regions": [{"name": "a", "size": "1K", "block_count": "x"}]})"}) {
        EXPECT_ANY_THROW(mpartition::factory(write("f.json", text).c_str())) << text;
    }
    EXPECT_ANY_THROW(mpartition::factory((dir() + "/missing.json").c_str()));
    // No failed attempt may leave an instance behind, or the next factory call would return it in
    // place of reading its file.
    EXPECT_EQ(mpartition::get_instance(), nullptr);
}

// Markers repeat to mark several cached ranges, in low and high memory: each
// switches the cached state of the regions after it, and none has an
// address.
TEST_F(PartitionTest, RepeatedCacheMarkersMarkSeveralCachedRanges)
{
    mpartition *mp = build(R"({"name": "cache_start", "size": "0B"}, {"name": "a", "size": "1K"},
        {"name": "cache_end", "size": "0B"}, {"name": "b", "size": "1K"},
        {"name": "cache_start", "size": "0B"}, {"name": "c", "size": "1K"},
        {"name": "cache_end", "size": "0B"}, {"name": "d", "size": "1K"},
        {"name": "mem_hi_cache_start", "size": "0B", "mem_hi": true},
        {"name": "e", "size": "1K", "mem_hi": true},
        {"name": "mem_hi_cache_end", "size": "0B", "mem_hi": true},
        {"name": "f", "size": "1K", "mem_hi": true},
        {"name": "mem_hi_cache_start", "size": "0B", "mem_hi": true},
        {"name": "g", "size": "1K", "mem_hi": true},
        {"name": "mem_hi_cache_end", "size": "0B", "mem_hi": true})");
    ASSERT_NE(mp, nullptr);
    // All entries are kept, the seven regions a to g and the eight markers, although marker names
    // repeat.
    EXPECT_EQ(mp->num_regions(), 15u);
    const struct {
        const char *name;
        bool cached;
    } regions[] = {{"a", true},  {"b", false}, {"c", true}, {"d", false},
                   {"e", true},  {"f", false}, {"g", true}};
    for (const auto &r : regions) {
        EXPECT_EQ(mp->region(r.name)->cached, r.cached) << r.name;
    }
    for (const char *marker :
         {"cache_start", "cache_end", "mem_hi_cache_start", "mem_hi_cache_end"}) {
        uint64_t size = 123;
        EXPECT_EQ(mp->start_addr(marker, &size), sdk::platform::utils::INVALID_MEM_ADDRESS)
            << marker;
        EXPECT_EQ(size, 0u) << marker;
    }
}

// A name may occur once only, counting the holes and the regions that reserved_common brings in,
// such as memtun. Only true markers, with size 0, may repeat. Overlap is refused too: a low region
// of 62G runs past offset 0xf40000000, which is 61G, where high memory begins.
TEST_F(PartitionTest, InconsistentLayoutsAreRefusedWithALogLine)
{
    struct {
        const char *what;
        // The large numbers aim at the 64-bit limit. 17179869183G is 2^64 - 2^30 bytes: it fits a
        // size, but its end wraps once the base 0xC0000000 is added. The offset 0xffffffff3ffff000
        // becomes address 0xfffffffffffff000, so 4K end exactly at 2^64, which is refused. In the
        // alias case the 4K of far still fit and the 16K of wide do not.
        const char *regions;
        const char *logged;
    } cases[] = {
        {"duplicate name", R"({"name": "a", "size": "1K"}, {"name": "a", "size": "2K"})",
         "Region a is named twice"},
        {"name of a reserved region",
         R"({"name": "memtun", "size": "1K"}, {"name": "reserved_common", "size": "64M"})",
         "Region memtun is named twice"},
        {"repeated region named as a marker",
         R"({"name": "cache_start", "size": "1K"}, {"name": "cache_start", "size": "1K"})",
         "Region cache_start is named twice"},
        {"marker named as a region",
         R"({"name": "cache_end", "size": "1K"}, {"name": "cache_end", "size": "0B"})",
         "Region cache_end is named twice"},
        {"region named as a marker",
         R"({"name": "cache_end", "size": "0B"}, {"name": "cache_end", "size": "1K"})",
         "Region cache_end is named twice"},
        {"name of an alignment hole",
         R"({"name": "hole_0", "size": "1B"}, {"name": "b", "size": "1K", "align": "1K"})",
         "Region hole_0 is named twice"},
        {"NUL in a name", R"({"name": "a\u0000b", "size": "1K"})", "holds a NUL character"},
        {"size that wraps the layout",
         R"({"name": "a", "size": "1K"}, {"name": "big", "size": "17179869183G"},
            {"name": "c", "size": "1K"})",
         "Region big of 18446744072635809792 bytes at offset 0x400 ends beyond the memory"},
        {"fixed offset beyond the memory",
         R"({"name": "far", "size": "4K", "offset": "0xffffffff3ffff000"})",
         "Region far of 4096 bytes at offset 0xffffffff3ffff000 ends beyond the memory"},
        {"alias beyond the memory",
         R"({"name": "far", "size": "4K", "offset": "0xffffffff3fffe000"},
            {"name": "wide", "size": "16K", "base_region": "far"})",
         "Region wide of 16384 bytes at offset 0xffffffff3fffe000 ends beyond the memory"},
        {"fixed offset inside another region",
         R"({"name": "a", "size": "4K"}, {"name": "b", "size": "1K", "offset": "0x800"})",
         "Region a at offset 0x0 overlaps region b at offset 0x800"},
        {"low memory grown into high memory",
         R"({"name": "hi", "size": "1K", "mem_hi": true}, {"name": "lo", "size": "62G"})",
         "Region lo at offset 0x0 overlaps region hi at offset 0xf40000000"},
    };
    for (const auto &c : cases) {
        // A fresh capture for each case, so that a line logged by an earlier one cannot satisfy
        // the check.
        sdk::test::trace_capture log;
        EXPECT_EQ(build(c.regions), nullptr) << c.what;
        EXPECT_EQ(mpartition::get_instance(), nullptr) << c.what;
        EXPECT_TRUE(log.logged(c.logged)) << c.what;
        // Matters only after a failed expectation: a partition built against the rules would
        // otherwise be returned to the next case.
        mpartition::destroy(mpartition::get_instance());
    }
}

TEST_F(PartitionTest, FatalConfigurationsStopTheProcess)
{
    std::string many_holes;
    // One-byte regions aligned to 4 need a 3-byte hole before each but the first, so 34 regions
    // make 33 holes, one more than the 32 allowed.
    for (int i = 0; i < 34; i++) {
        many_holes += std::string(i ? "," : "") + "{\"name\": \"r" + std::to_string(i) +
                      "\", \"size\": \"1B\", \"align\": \"4B\"}";
    }
    // These mistakes end in an assertion, and message is the part of its text that tells the cases
    // apart. In the reserved_common case, 65M of regions already reach beyond the reserved start
    // at 64M.
    struct {
        std::string regions;
        const char *message;
    } cases[] = {
        {R"({"name": "a", "size": "10"})", "valid_size_string"},
        {R"({"name": "a", "size": "1K", "align": "3B"})", "is_power_of_two"},
        {R"({"name": "a", "size": "1K", "align": "0B"})", "ASSERT FAILURE"},
        {R"({"name": "a", "size": "65M"}, {"name": "reserved_common", "size": "64M"})",
         "offset <= MREGION_RSVD_START_OFFSET"},
        {R"({"name": "reserved_common", "size": "32M"})", "Reserved region overflow"},
        {R"({"name": "a", "size": "5M", "dm": true})", "DM_WINDOW_SIZE"},
        {R"({"name": ")" + std::string(80, 'n') + R"(", "size": "1K"})", "MEM_REGION_NAME_MAX_LEN"},
        {many_holes, "MAX_HOLES"},
    };
    for (const auto &c : cases) {
        std::string path = partition(c.regions);
        EXPECT_SDK_ASSERT(mpartition::factory(path.c_str()), c.message) << c.regions;
    }
}

// The limit from its allowed side: 33 regions make 32 holes. Each region with the hole after it
// takes 4 bytes, so r32 starts at 32 * 4 = 128.
TEST_F(PartitionTest, ThirtyTwoHolesAreAllowed)
{
    std::string regions;
    for (int i = 0; i < 33; i++) {
        regions += std::string(i ? "," : "") + "{\"name\": \"r" + std::to_string(i) +
                   "\", \"size\": \"1B\", \"align\": \"4B\"}";
    }
    mpartition *mp = build(regions);
    ASSERT_NE(mp, nullptr);
    EXPECT_EQ(mp->num_holes(), 32u);
    EXPECT_EQ(mp->start_offset("r32"), 32u * 4);
}

}    // namespace
