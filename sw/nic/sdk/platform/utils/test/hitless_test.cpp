/*
 * Tests how a new partition is re-placed around the memory that a running instance still uses.
 * Typically a test builds the running partition, writes its mem.json and destroys it, then builds
 * the new one and runs upgrade_hitless_offset_regions on that directory. The order matters because
 * a process holds one partition at a time. Results are read from the region offsets, the
 * issu_check_done flags, the return code and the layout that the new partition writes. Some tests
 * write the running layout by hand, to supply content that a built partition would not produce.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <string>

#include "partition_fixture.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/expect_assert.hpp"
#include "sdk/test/trace_capture.hpp"

using namespace sdk::platform::utils;
using boost::property_tree::ptree;

namespace {

// Low memory: a static region, a table kept across the upgrade, one that
// is not, the upgrade reserve; high memory: a region and its reserve.
const char *RUNNING = R"(
    {"name": "st", "size": "4K", "kind": "static"},
    {"name": "tbl", "size": "8K"},
    {"name": "nosave", "size": "4K", "upg_save": false, "align": "16K"},
    {"name": "tbl_for_upgrade", "size": "64K", "kind": "upgrade"},
    {"name": "hi", "size": "8K", "mem_hi": true},
    {"name": "hi_for_upgrade", "size": "8K", "kind": "upgrade", "mem_hi": true})";

// Offset at which high memory starts. With the HBM base 0xC0000000 added it is address
// 0x1000000000.
constexpr uint64_t HI = 0xF40000000ull;

class HitlessTest : public PartitionTest {
protected:
    // The running instance: its partition built and its layout written.
    std::string running(const std::string &regions)
    {
        mpartition *a = build(regions);
        EXPECT_NE(a, nullptr);
        std::string layout_dir = dir() + "/running";
        EXPECT_EQ(a->dump_regions_info(layout_dir.c_str()), sdk::SDK_RET_OK);
        // Destroyed once its layout is on disk, so that the caller's next build yields a partition
        // of its own. From here on the running instance exists only as the file.
        mpartition::destroy(a);
        return layout_dir;
    }
    // The new instance's layout after the re-placement.
    ptree new_layout(mpartition *b)
    {
        std::string layout_dir = dir() + "/new";
        EXPECT_EQ(b->dump_regions_info(layout_dir.c_str()), sdk::SDK_RET_OK);
        ptree tree;
        boost::property_tree::read_json(layout_dir + "/mem.json", tree);
        return tree;
    }
    // Joins the region names in file order, each followed by a space, which is why the expected
    // strings end in one.
    static std::string names(const ptree &tree)
    {
        std::string all;
        for (const auto &e : tree.get_child("regions")) {
            all += e.second.get<std::string>("name") + " ";
        }
        return all;
    }
};

// The running st and tbl hold 0x0 to 0x2fff, while the old place of nosave counts as free because
// it is not saved. So tbl takes 0x3000 to 0x4fff, made up of the old hole and the 4K of nosave.
// Its hole follows at 0x5000, and nosave goes to the next 16K boundary after 0x6000, which is
// 0x8000.
TEST_F(HitlessTest, SameLayoutMovesEveryRegionAroundTheRunningOne)
{
    std::string a_dir = running(RUNNING);
    mpartition *b = build(RUNNING);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->start_offset("hole_0"), 0x3000u);    // nosave's alignment

    ASSERT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_OK);
    // In high memory the running hi blocks its own 8K, so the new one moves by 0x2000 into the
    // place of hi_for_upgrade.
    struct {
        const char *name;
        uint64_t offset;
    } cases[] = {
        {"st", 0x0},          // static: stays where the running instance has it
        {"tbl", 0x3000},      // first fit after the running st and tbl
        {"hole_0", 0x5000},
        {"nosave", 0x8000},   // aligned: 0x6000-0x7fff become a hole
        {"hi", HI + 0x2000},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(b->start_offset(c.name), c.offset) << c.name;
        EXPECT_TRUE(b->region(c.name)->issu_check_done) << c.name;
    }

    // The reserves themselves stay.
    EXPECT_EQ(b->start_offset("tbl_for_upgrade"), 0x5000u);
    // A reserve is the room that others move into. It is not re-placed itself, so its flag stays
    // false.
    EXPECT_FALSE(b->region("tbl_for_upgrade")->issu_check_done);

    ptree layout = new_layout(b);
    // The table's hole follows "tbl"; the re-placement's hole comes
    // before the region it was skipped for, named after the hole count.
    EXPECT_EQ(names(layout),
              "st tbl hole_0 hole_1 nosave tbl_for_upgrade hi hi_for_upgrade ");
    const ptree *hole = nullptr;
    for (const auto &e : layout.get_child("regions")) {
        if (e.second.get<std::string>("name") == "hole_1") {
            hole = &e.second;
        }
    }
    ASSERT_NE(hole, nullptr);
    // The start is the offset plus the HBM base, and the end is inclusive: 0xc0006000 + 0x2000 - 1
    // = 0xc0007fff.
    EXPECT_EQ(hole->get<std::string>("offset"), "0x6000");
    EXPECT_EQ(hole->get<std::string>("start"), "0xc0006000");
    EXPECT_EQ(hole->get<std::string>("end"), "0xc0007fff");
    EXPECT_EQ(hole->get<std::string>("size"), "8192B");
    EXPECT_EQ(hole->get<std::string>("kind"), "dummy");

    const ptree &frags = layout.get_child("memory_frags_remaining");
    // High memory has no entry, since hi fills the whole 8K reserve there. In low memory the rest
    // runs from the end of nosave, 0x9000, to the end of the reserve, 0x14fff: 0x15000 - 0x9000 =
    // 49152 bytes.
    ASSERT_EQ(frags.size(), 1u);
    const ptree &lo = frags.front().second;
    EXPECT_EQ(lo.get<std::string>("cache_type"), "un-cached");
    EXPECT_EQ(lo.get<std::string>("loc_type"), "lo");
    ASSERT_EQ(lo.get_child("frags").size(), 1u);
    const ptree &f = lo.get_child("frags").front().second;
    EXPECT_EQ(f.get<std::string>("start-addr"), "0x9000");
    EXPECT_EQ(f.get<std::string>("end-addr"), "0x14fff");
    EXPECT_EQ(f.get<std::string>("size"), "49152");
    EXPECT_FALSE(layout.get_child_optional("meta.issu_failed_region"));
}

// In the new layout pad pushes st to 0x1000, but the running instance has it at 0. A static region
// is shared in place by both, so the running offset wins.
TEST_F(HitlessTest, MismatchedStaticRegionTakesTheRunningOffset)
{
    std::string a_dir = running(R"({"name": "st", "size": "4K", "kind": "static"},
                                  {"name": "spare", "size": "16K", "kind": "upgrade"})");
    mpartition *b = build(R"({"name": "pad", "size": "4K", "kind": "upgrade"},
                             {"name": "st", "size": "4K", "kind": "static"},
                             {"name": "spare", "size": "16K", "kind": "upgrade"})");
    ASSERT_EQ(b->start_offset("st"), 0x1000u);
    ASSERT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_OK);
    EXPECT_EQ(b->start_offset("st"), 0u);
    EXPECT_TRUE(b->region("st")->issu_check_done);
}

// The running hi fills all of the high memory and no reserve lies there. Because the region is
// marked loc_independent, low memory is tried next, where the unused 64K reserve offers offset 0.
TEST_F(HitlessTest, LocationIndependentRegionFallsBackToTheOtherMemory)
{
    std::string a_dir = running(R"({"name": "lo_for_upgrade", "size": "64K", "kind": "upgrade"},
                                  {"name": "hi", "size": "8K", "mem_hi": true})");
    mpartition *b = build(R"({"name": "lo_for_upgrade", "size": "64K", "kind": "upgrade"},
                             {"name": "hi", "size": "8K", "mem_hi": true,
                              "loc_independent": true})");
    ASSERT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_OK);
    EXPECT_EQ(b->start_offset("hi"), 0u);
}

// The same shortage without loc_independent leaves no second choice. The region loses its offset,
// yet the layout can still be written and names the region that failed.
TEST_F(HitlessTest, RegionWithoutRoomFailsAndIsNamedInTheLayout)
{
    std::string a_dir = running(R"({"name": "hi", "size": "8K", "mem_hi": true})");
    mpartition *b = build(R"({"name": "hi", "size": "8K", "mem_hi": true})");
    ASSERT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(b->region("hi")->start_offset, INVALID_MEM_ADDRESS);
    ptree layout = new_layout(b);
    EXPECT_EQ(layout.get<std::string>("meta.issu_failed_region"), "hi");
}

TEST_F(HitlessTest, EachRunStartsFromItsOwnInstanceAlone)
{
    // A failed run leaves a hole and a failed region behind...
    std::string a_dir = running(R"({"name": "hi", "size": "8K", "mem_hi": true},
                                  {"name": "a_big", "size": "184K", "mem_hi": true})");
    // The running regions fill 8K + 184K = 192K of high memory. This partition spans 64K + 8K +
    // 128K + 64K = 264K, so 72K stay clear, too little for the 128K of hi.
    mpartition *b = build(R"({"name": "hi_for_upgrade", "size": "64K", "kind": "upgrade",
                              "mem_hi": true},
                             {"name": "y", "size": "8K", "mem_hi": true, "align": "64K"},
                             {"name": "hi", "size": "128K", "mem_hi": true},
                             {"name": "spare", "size": "64K", "kind": "upgrade",
                              "mem_hi": true})");
    ASSERT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_NO_RESOURCE);
    // Only the partition goes away here; anything the failed run had kept elsewhere in the process
    // would show up in the second run.
    mpartition::destroy(b);

    // ...that a later run in the same process does not see.
    a_dir = running(RUNNING);
    b = build(RUNNING);
    ASSERT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_OK);
    ptree layout = new_layout(b);
    EXPECT_EQ(names(layout), "st tbl hole_0 hole_1 nosave tbl_for_upgrade hi hi_for_upgrade ");
    EXPECT_EQ(layout.get_child("memory_frags_remaining").size(), 1u);
    EXPECT_FALSE(layout.get_child_optional("meta.issu_failed_region"));
}

TEST_F(HitlessTest, RunningLayoutThatDoesNotFitIsRefused)
{
    std::string a_dir = running(R"({"name": "st", "size": "4K", "kind": "static"})");
    mpartition *b = build(R"({"name": "other", "size": "4K"})");
    // The running static region st has no counterpart in the new partition, which is an error
    // result. A directory without a layout file throws instead.
    EXPECT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_ERR);
    EXPECT_ANY_THROW(b->upgrade_hitless_offset_regions((dir() + "/none").c_str()));
    // write() works below dir(), so this replaces the file that a_dir leads to. A layout without
    // "regions" is an error result again.
    write("running/mem.json", R"({"meta": {}})");
    EXPECT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_ERR);

    // An in-use range outside this instance's memory is a broken layout.
    write("running/mem.json",
          R"({"regions": [{"name": "far", "kind": "cfgtbl", "offset": "0x100000",
                           "size": "4K"}]})");
    EXPECT_SDK_ASSERT(b->upgrade_hitless_offset_regions(a_dir.c_str()), "remaining == 0");
}

TEST_F(HitlessTest, RunningRegionBeyondTheMemoryIsRefused)
{
    // Wrapped past the chip's last address, either would free memory that
    // this instance never had.
    struct {
        // In 64 bits the static region ends at 0xfffffffffffff000 + 0x1000 = 0 and the table at
        // 0x1000. Both wrapped ends look small enough to fit, so the check has to notice the
        // overflow itself.
        const char *what, *element;
    } cases[] = {
        {"static region", R"({"name": "st", "kind": "static", "offset": "0xfffffffffffff000",
                             "size": "4K"})"},
        {"table", R"({"name": "tbl", "kind": "cfgtbl", "offset": "0xfffffffffffff000",
                     "size": "8K"})"},
    };
    std::string a_dir = dir() + "/running";
    // Made by hand, because no running partition is built here whose dump would create the
    // directory.
    ASSERT_EQ(mkdir(a_dir.c_str(), 0755), 0);
    for (const auto &c : cases) {
        mpartition *b = build(R"({"name": "st", "size": "4K", "kind": "static"},
                                 {"name": "x", "size": "4K"})");
        ASSERT_NE(b, nullptr);
        write("running/mem.json", std::string(R"({"regions": [)") + c.element + "]}");
        // Opened after the build, so it holds only what the re-placement logs.
        sdk::test::trace_capture log;
        EXPECT_EQ(b->upgrade_hitless_offset_regions(a_dir.c_str()), sdk::SDK_RET_ERR) << c.what;
        EXPECT_TRUE(log.logged("at offset 0xfffffffffffff000 ends beyond the memory")) << c.what;
        mpartition::destroy(b);
    }
}

}    // namespace
