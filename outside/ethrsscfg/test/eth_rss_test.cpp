/*
 * Runs the RSS calls against a chip set up afresh by the fixture. The main test programs two LIFs
 * in a child process and checks them in the parent, through the API and by raw reads of the table
 * and card memory, so that agreement cannot come from state held in one process. The others cover
 * refused arguments, a region too small for the LIFs, and a failure injected through callrecord.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <tuple>

#include "callrecord/callrecord.hpp"
#include "chipprog/fresh_chip.hpp"
#include "rss/eth_rss.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/support.hpp"

namespace {

class EthRss : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        setenv("CONFIG_PATH", CONF_DIR, 1);
        ASSERT_EQ(sdk::asic::pd::asicpd_state_pd_init(), sdk::SDK_RET_OK);
        // Clears what earlier tests left in callrecord, so that an old injected failure or log
        // entry cannot affect this one.
        callrecord::reset();
    }

    static eth_rss_lif_s lif_of(uint32_t lif)
    {
        eth_rss_lif_s s{};
        // EXPECT is needed here because gtest's ASSERT macros return without a value. After a
        // failed read the caller gets the zeroed structure.
        EXPECT_TRUE(eth_rss_lif_get(lif, &s));
        return s;
    }

    // The LIF's table as the pipeline client writes it: entry i steers to
    // queue i mod queues.
    static void program(uint32_t lif, uint8_t type, uint8_t key_seed, uint8_t queues)
    {
        for (uint32_t i = 0; i < ETH_RSS_INDIR_ENTRIES; i++) {
            ASSERT_EQ(p4plus_rxdma_rss_indir_update(lif, i, 0xFF, i % queues), 0);
        }
        uint8_t key[ETH_RSS_KEY_LEN];
        for (uint32_t i = 0; i < ETH_RSS_KEY_LEN; i++) {
            // The bytes count up from the seed, so a reversed or shifted key shows. Seed 0x80 ends
            // at 0xA7, without wrapping.
            key[i] = key_seed + i;
        }
        // Debug is set for LIF 0 alone, so the test sees both values of the flag.
        ASSERT_EQ(p4plus_rxdma_rss_params_update(lif, type, key, lif == 0), 0);
    }
};

// The LIFs are programmed by another process; this one reads them back
// from the chip: through the API, and raw from table 137 and card memory.
TEST_F(EthRss, WhatAnotherProcessProgrammedReadsBackFromTheChip)
{
    // lif, RSS type, first key byte, queues; both ends of the LIF range
    const std::tuple<uint32_t, int, int, uint32_t> lifs[] = {
        {0, 0x3F, 0x10, 4},
        {ETH_RSS_MAX_LIFS - 1, 0x05, 0x80, 3},
    };
    ASSERT_EQ(sdk::test::in_child([&] {
                  for (auto [lif, type, seed, queues] : lifs) {
                      program(lif, type, seed, queues);
                  }
                  // A failed ASSERT inside program just leaves program, so the child has to turn
                  // the recorded failure into its result for the parent to see it.
                  return ::testing::Test::HasFailure() ? 1 : 0;
              }),
              0);
    // The address is worked out from literal numbers, apart from the constants of the code under
    // test, so that a change of layout there is noticed.
    const uint64_t base =
        (sdk::asic::asic_get_mem_addr("rss_indir_table") + 0x80000) & ~uint64_t(0x7FFFF);
    for (auto [lif, type, seed, queues] : lifs) {
        SCOPED_TRACE(lif);
        eth_rss_lif_s s = lif_of(lif);
        EXPECT_TRUE(s.params_set);
        EXPECT_EQ(s.rss_type, type);
        EXPECT_EQ(s.key[0], seed);
        EXPECT_EQ(s.key[ETH_RSS_KEY_LEN - 1], seed + ETH_RSS_KEY_LEN - 1);
        for (uint32_t i = 0; i < ETH_RSS_INDIR_ENTRIES; i++) {
            ASSERT_EQ(s.indir[i].enable, 0xFF);
            ASSERT_EQ(s.indir[i].qid, i % queues) << "entry " << i;
        }

        uint8_t entry[44] = {};
        ASSERT_EQ(p4pd_global_entry_read(137, lif, nullptr, nullptr, entry, nullptr, false),
                  P4PD_SUCCESS);
        EXPECT_EQ(entry[0], 0) << "the action";
        EXPECT_EQ(entry[1], type);
        EXPECT_EQ(entry[2], seed + ETH_RSS_KEY_LEN - 1) << "the key's last byte first";
        // Byte 41 is the last of the key's 40 bytes starting at 2, so it holds the first key byte.
        EXPECT_EQ(entry[41], seed);
        EXPECT_EQ(entry[42], lif == 0 ? 1 : 0) << "the debug flag";
        EXPECT_EQ(eth_rss_indir_lif_addr(lif), base + lif * 256);
        uint8_t indir[256] = {};
        ASSERT_EQ(sdk::asic::asic_mem_read(base + lif * 256, indir, sizeof(indir)),
                  sdk::SDK_RET_OK);
        // Entry 5 occupies bytes 10 and 11. Its queue is 1 for the LIF with 4 queues and 2 for the
        // one with 3.
        EXPECT_EQ(indir[2 * 5], 0xFF);
        EXPECT_EQ(indir[2 * 5 + 1], 5 % queues);
    }
    // LIF 1 lies directly after LIF 0 in card memory, so a write running past the table of LIF 0
    // would show in its first entry.
    eth_rss_lif_s untouched = lif_of(1);
    EXPECT_FALSE(untouched.params_set);
    EXPECT_EQ(untouched.indir[0].enable, 0);

    eth_rss_clear();
    for (auto [lif, type, seed, queues] : lifs) {
        SCOPED_TRACE(lif);
        eth_rss_lif_s s = lif_of(lif);
        // params_set is not checked here, since clearing writes zeros into the entry and it still
        // counts as written.
        EXPECT_EQ(s.rss_type, 0);
        EXPECT_EQ(s.key[0], 0);
        EXPECT_EQ(s.indir[0].enable, 0);
    }
}

TEST_F(EthRss, OutOfRangeIsRefusedAndNothingKept)
{
    // The key is valid, so the LIF number alone causes the refusal below.
    uint8_t key[ETH_RSS_KEY_LEN] = {1};
    EXPECT_EQ(p4plus_rxdma_rss_indir_update(ETH_RSS_MAX_LIFS, 0, 0xFF, 1), -1);
    EXPECT_EQ(p4plus_rxdma_rss_indir_update(2, ETH_RSS_INDIR_ENTRIES, 0xFF, 1), -1);
    EXPECT_EQ(p4plus_rxdma_rss_params_update(ETH_RSS_MAX_LIFS, 1, key, false), -1);
    EXPECT_EQ(p4plus_rxdma_rss_params_update(2, 1, nullptr, false), -1);
    EXPECT_FALSE(lif_of(2).params_set);
    eth_rss_lif_s s{};
    EXPECT_FALSE(eth_rss_lif_get(ETH_RSS_MAX_LIFS, &s));
}

// On a board whose indirection region is too small for every LIF's table,
// the LIFs past its end are refused rather than written into the next
// region.
TEST_F(EthRss, ALifPastTheIndirectionRegionIsRefused)
{
    const std::string file = std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") +
                             "/eth_rss_small_hbm.json";
    // The last LIF's table starts 2047 * 256 = 524032 bytes after the first one, far beyond a
    // region of 65536 bytes.
    std::ofstream(file) << R"({"regions": [{"name": "rss_indir_table", "size": "64K"},
                                         {"name": "next", "size": "1M"}]})";
    ASSERT_EQ(sdk::test::in_child([&file] {
                  using sdk::platform::utils::mpartition;
                  // The partition is replaced inside the child, which leaves the parent's own
                  // instance in place for later tests.
                  mpartition::destroy(mpartition::get_instance());
                  if (mpartition::factory(file.c_str()) == nullptr) {
                      return 1;
                  }
                  const uint32_t last = ETH_RSS_MAX_LIFS - 1;
                  if (eth_rss_indir_lif_addr(last) != UINT64_MAX) {
                      return 2;
                  }
                  // The results 1, 2 and 3 tell which step went wrong: loading the layout, the
                  // address, or the refused update.
                  return p4plus_rxdma_rss_indir_update(last, 0, 0xFF, 1) == -1 ? 0 : 3;
              }),
              0);
}

TEST_F(EthRss, AnInjectedFailureIsReturnedOnceAndLogged)
{
    callrecord::log_start();
    callrecord::fail_next("p4plus_rxdma_rss_indir_update", 44);
    // The update itself returns 0 or -1, so 44 can come from the injection alone. Entry 7 staying
    // zero shows that nothing was written.
    EXPECT_EQ(p4plus_rxdma_rss_indir_update(5, 7, 0xFF, 2), 44);
    EXPECT_EQ(lif_of(5).indir[7].enable, 0);
    EXPECT_EQ(p4plus_rxdma_rss_indir_update(5, 7, 0xFF, 2), 0);
    EXPECT_EQ(lif_of(5).indir[7].qid, 2);
    const auto log = callrecord::calls("p4plus_rxdma_rss_indir_update");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].args, "lif=5 index=7 enable=255 qid=2");
    // The failed call is logged like a served one, first in the list and with the injected result.
    EXPECT_EQ(log[0].result, 44);
}

}    // namespace
