// The pass-through RSS table's set-up: the program it runs and the table
// base above its region, in a partition each case writes itself.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "chipprog/fresh_chip.hpp"
#include "chipsim/chipsim.hpp"
#include "kyv/kyv_rss.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"

namespace {

using sdk::platform::utils::mpartition;

// The same id goes to kyv_toeplitz_init and to the properties lookup in the test, so the expected
// stage and stage table id belong to the table under test.
constexpr uint32_t KYV_RSS_TABLE_ID = 103;
// Must stay a power of two: HALF_MIB - 1 serves as the rounding mask below.
constexpr uint64_t HALF_MIB = 0x80000;

// A partition with the program regions and the RSS table region placed
// after a pad, aligned as the case asks.
std::string
partition_json (const char *rss_align)
{
    // An empty rss_align leaves the "align" key out, so the 4K pad pushes the table region off the
    // 512 KiB grid; "512K" puts it back on. At 1M, the region still holds 512 KiB after the base
    // has moved up by as much as 512 KiB.
    return std::string(R"({"regions": [
        {"name": "rxdma_program", "size": "32M", "kind": "static", "align": "1M"},
        {"name": "txdma_program", "size": "32M", "kind": "static", "align": "1M"},
        {"name": "lif_stats", "size": "4M", "kind": "static"},
        {"name": "pad", "size": "4K", "kind": "static"},
        {"name": "kyv_pkt_rx_rss_indir", "size": "1M", "kind": "static")") +
           (*rss_align ? std::string(R"(, "align": ")") + rss_align + "\"" : "") + "}]}";
}

class KyvRssTest : public ::testing::Test {
protected:
    // fresh_chip answers with a string, and an empty one means success; a failure's text therefore
    // appears in the assertion output.
    void SetUp() override { ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), ""); }
    void TearDown() override { chipsim::reset(); }

    // In a child of its own (the partition is the process's): the program
    // set of dir loaded under handle, then kyv_toeplitz_init; fn checks.
    template <typename Fn>
    void run(const char *rss_align, const char *handle, const char *set_dir, Fn fn)
    {
        sdk::test::temp_dir dir("kyv-rss");
        std::string file = dir.path() + "/hbm_mem.json";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the child opens the file.
        std::ofstream(file) << partition_json(rss_align);
        int status = sdk::test::in_child([&] {
            sdk::test::trace_capture traces;
            p4pd_cfg_t rx = {"vamir/rxdma_table_map.json", "vamir_p4", "vamir_rxdma",
                             "vamir_txdma", CONF_DIR};
            EXPECT_EQ(p4pluspd_rxdma_init(&rx), P4PD_SUCCESS);
            mpartition *mp = mpartition::factory(file.c_str());
            EXPECT_NE(mp, nullptr);
            // An ASSERT cannot be used here because the lambda returns an int, so a null partition
            // leaves by hand before mp is dereferenced.
            if (mp == nullptr) {
                return 1;
            }
            // The first five letters of set_dir name the region: "rxdma_asm" gives
            // "rxdma_program". A new set directory needs a matching region in partition_json.
            std::string region = std::string(set_dir).substr(0, 5) + "_program";
            std::string path = std::string(CONF_DIR) + "/vamir/" + set_dir;
            sdk::p4::p4_param_info_t params[] = {{"lif_stats_base", mp->start_addr("lif_stats")}};
            sdk::p4::p4_load_mpu_programs(handle, path.data(), mp->start_addr(region.c_str()),
                                          static_cast<uint32_t>(mp->size(region.c_str())),
                                          params, 1, sdk::asic::asic_sort_mpu_programs, true);
            // Logging starts only after the programs are loaded, so that calls() holds nothing but
            // what kyv_toeplitz_init did. The exact call counts in the cases depend on this order.
            chipsim::log_start();
            fn(kyv_toeplitz_init(handle, KYV_RSS_TABLE_ID), mp, traces);
            fflush(stdout);
            // Failed expectations in the child are not seen by the parent's test result, so they
            // travel as the exit status that the parent checks. An ASSERT inside fn leaves only
            // fn, and is still counted here.
            return ::testing::Test::HasFailure() ? 1 : 0;
        });
        EXPECT_EQ(status, 0);
    }
};

// The table base is the first 512 KiB boundary above the region's start:
// a start on a boundary moves up a whole 512 KiB.
TEST_F(KyvRssTest, ConfiguresTheRssProgramAboveItsRegion)
{
    for (const char *align : {"", "512K"}) {
        SCOPED_TRACE(*align ? "region on a boundary" : "region off a boundary");
        run(align, "vamir_rxdma", "rxdma_asm",
            [&](sdk::sdk_ret_t ret, mpartition *mp, const sdk::test::trace_capture &) {
                EXPECT_EQ(ret, sdk::SDK_RET_OK);
                uint64_t start = mp->start_addr("kyv_pkt_rx_rss_indir");
                // Checks the premise before the result: without it, a change in the partition
                // layout could make both rounds test the same kind of start.
                ASSERT_EQ(start % HALF_MIB == 0, *align != '\0');
                // For example, a start of 0x81000 gives 0x101000, which the mask brings down to
                // 0x100000. A start of 0x80000 is already on a boundary and also gives 0x100000.
                uint64_t base = *align ? start + HALF_MIB : (start + HALF_MIB) & ~(HALF_MIB - 1);

                uint64_t pc = 0;
                char program[] = "kyv_pkt_rx_rss_indir.bin";
                ASSERT_EQ(sdk::p4::p4_program_to_base_addr("vamir_rxdma", program, &pc),
                          sdk::SDK_RET_OK);
                p4pd_table_properties_t *props = nullptr;
                ASSERT_EQ(p4pd_global_table_properties_get(KYV_RSS_TABLE_ID, &props),
                          P4PD_SUCCESS);
                auto calls = chipsim::calls();
                ASSERT_EQ(calls.size(), 1u);
                EXPECT_EQ(calls[0].call, chipsim::call_e::RSS_TABLE_CONFIG);
                // The recorded table_id is compared with the pipeline stage and index with the
                // table's number in that stage, not with the global id.
                EXPECT_EQ(calls[0].table_id, props->stage);
                EXPECT_EQ(calls[0].index, props->stage_table_id);
                EXPECT_EQ(calls[0].addr, base);
                EXPECT_GT(calls[0].addr, start);
                EXPECT_EQ(calls[0].value, pc);
            });
    }
}

TEST_F(KyvRssTest, SetWithoutTheRssProgramConfiguresNothing)
{
    // Only the transmit programs are loaded under this handle, so the lookup of the receive
    // program's name fails, and the error has to come back before the table is configured.
    run("", "vamir_txdma", "txdma_asm",
        [](sdk::sdk_ret_t ret, mpartition *, const sdk::test::trace_capture &traces) {
            EXPECT_EQ(ret, sdk::SDK_RET_ERR);
            EXPECT_TRUE(chipsim::calls().empty());
            EXPECT_TRUE(traces.logged(
                "] Could not resolve handle vamir_txdma program kyv_pkt_rx_rss_indir.bin"));
        });
}

}    // namespace
