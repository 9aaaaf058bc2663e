// The bundled partitions against what the pipeline and the offload devices
// place in them: every HBM table of the table maps, the program and symbol
// regions, and the board memory each partition is for.
#include <gtest/gtest.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdint>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk/json_read.hpp"
#include "sdk/platform.hpp"
#include "sdk/platform/utils/mpartition.hpp"

using sdk::platform::utils::mpartition;
using sdk::platform::utils::mpartition_region_t;

namespace {

constexpr uint64_t GIB = 1ull << 30;

// One bundled configuration: dir picks the directory below vamir and ends the test name, as in
// mem_8g, while board_memory bounds the low-memory regions.
struct profile_s {
    const char *dir;
    uint64_t board_memory;
};
constexpr profile_s profiles[] = {{"8g", 8 * GIB}, {"4g", 2 * GIB}};

// googletest finds this overload by argument type and prints the directory name in place of the
// raw bytes of the struct.
void
PrintTo (const profile_s &p, std::ostream *os)
{
    *os << p.dir;
}

constexpr const char *table_maps[] = {"p4", "rxdma", "txdma", "sxdma"};

struct hbm_table_s {
    std::string name;
    uint64_t bytes;    // depth x entry width
};

// Collects the tables of the four maps that have an "hbm" entry and skips the others. A missing
// "tables" key throws and so fails the calling test.
std::vector<hbm_table_s>
hbm_tables (void)
{
    std::vector<hbm_table_s> tables;
    for (const char *map : table_maps) {
        const std::string path = std::string(CONF_DIR) + "/vamir/" + map + "_table_map.json";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        boost::property_tree::ptree tree;
        sdk::json_parse(text.str(), tree, path);
        for (const auto &[key, table] : tree.get_child("tables")) {
            if (auto hbm = table.get_child_optional("hbm")) {
                // Both indexes are inclusive, hence the + 1: entries 0 to 1023 of width 64 need
                // 1024 * 64 = 65536 bytes.
                const uint64_t depth = hbm->get<uint64_t>("entry_end_index") -
                                       hbm->get<uint64_t>("entry_start_index") + 1;
                tables.push_back({table.get<std::string>("name"),
                                  depth * hbm->get<uint64_t>("entry_width")});
            }
        }
    }
    return tables;
}

class BundledPartition : public ::testing::TestWithParam<profile_s> {
protected:
    void SetUp() override
    {
        const std::string path = std::string(CONF_DIR) + "/vamir/" + GetParam().dir +
                                 "/hbm_mem.json";
        mp_ = mpartition::factory(path.c_str());
        ASSERT_NE(mp_, nullptr);
    }
    // Needed between profiles: factory returns a partition that is still alive, so the second
    // profile would otherwise be tested against the first one's layout.
    void TearDown() override { mpartition::destroy(mp_); }

    mpartition *mp_ = nullptr;
};

TEST_P(BundledPartition, EveryHbmTableHasARegionOfItsDepthTimesWidth)
{
    const auto tables = hbm_tables();
    // With an empty list the loop below would pass without checking anything.
    ASSERT_FALSE(tables.empty());
    for (const auto &t : tables) {
        EXPECT_GE(mp_->size(t.name.c_str()), t.bytes) << t.name;
    }
}

TEST_P(BundledPartition, HoldsTheProgramAndSymbolRegions)
{
    for (const char *name : {"p4_program", "rxdma_program", "txdma_program", "sxdma_program",
                             "atomic_global_stats", "lif_tx_stats", "lport_rx_stats",
                             "lport_tx_stats"}) {
        // size() is 0 for an unknown name, so this also catches a region that is missing.
        EXPECT_GT(mp_->size(name), 0u) << name;
    }
    // One 1 KiB block of statistics per LIF.
    EXPECT_EQ(mp_->block_size("lif_stats"), 1024u);
}

TEST_P(BundledPartition, RssIndirectionTableFitsFromTheNext512KiBBoundary)
{
    constexpr uint64_t TABLE_BYTES = 2048 * 256;
    uint64_t size = 0;
    const uint64_t start = mp_->start_addr("kyv_pkt_rx_rss_indir", &size);
    // An aligned start still moves on by a full 512 KiB: 0xC0080000 gives 0xC0100000. As the table
    // itself takes 512 KiB, such a region needs 1 MiB.
    const uint64_t base = (start + 0x80000) & ~0x7FFFFull;
    EXPECT_LE(base + TABLE_BYTES, start + size);
}

TEST_P(BundledPartition, LowMemoryRegionsEndWithinTheBoardMemory)
{
    struct walk_s {
        uint64_t base;
        uint64_t end;
    } walk = {mp_->base_addr(), sdk::platform::HBM_BASE_ADDR + GetParam().board_memory};
    // The callback captures nothing, so both bounds reach it through ctxt. Returning false keeps
    // the walk going to the last region.
    mp_->walk(
        [](mpartition_region_t *reg, void *ctxt) {
            const auto *w = static_cast<walk_s *>(ctxt);
            if (!reg->mem_hi && !reg->dm) {
                EXPECT_LE(w->base + reg->start_offset + reg->size, w->end) << reg->name;
            }
            return false;
        },
        &walk);
}

INSTANTIATE_TEST_SUITE_P(Profiles, BundledPartition, ::testing::ValuesIn(profiles),
                         [](const auto &info) { return std::string("mem_") + info.param.dir; });

}    // namespace
