/*
 * Checks the lookups that turn names into numbers, and the RSS table call that takes such numbers.
 * Program labels become instruction offsets once programs have been loaded into card memory, and
 * region names become addresses and sizes once a partition exists. Each lookup is also asked for
 * what it cannot find, to pin down its failure value. The RSS call is judged by its return code
 * and by the simulator's log.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "chipprog/fresh_chip.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/platform/utils/program_info.hpp"
#include "sdk/platform/vesk/vesk_rss.hpp"
#include "sdk/test/support.hpp"
#include "stageprogobj/mpu_elf_writer.hpp"
#include "vskisa/vskisa.hpp"

using sdk::platform::utils::mpartition;
using sdk::platform::utils::program_info;

namespace {

// Each test starts with a cleared chip and its own program info, and adds the programs or the
// partition it needs. TearDown releases all of these, whichever the test used.
class ChipLookupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        pinfo_ = program_info::factory(nullptr);
        ASSERT_NE(pinfo_, nullptr);
    }
    void TearDown() override
    {
        sdk::p4::p4_cleanup();
        program_info::destroy(pinfo_);
        mpartition::destroy(mpartition::get_instance());
        chipsim::reset();
        p4pd_cleanup();
    }

    program_info *pinfo_ = nullptr;
    sdk::test::temp_dir dir_{"chiplookup"};
};

TEST_F(ChipLookupTest, ProgramCounterOffsetsCountInstructionsFromTheProgramStart)
{
    // Two programs, so that the second's labels count from its own start.
    mpu_elf_program_s first{VESK_MPU_MACHINE, std::vector<uint8_t>(64, 0), {{"first", 0}}, {},
                            {}};
    // Instructions are 8 bytes long, so byte 24 is offset 3. Byte 12 falls inside an instruction,
    // and byte 2048 is instruction 256, one more than the uint8_t result can hold, though still
    // within the 300 instructions here.
    mpu_elf_program_s stage0{VESK_MPU_MACHINE,
                             std::vector<uint8_t>(8 * 300, 0),
                             {{"entry", 0}, {"next", 24}, {"between", 12}, {"far", 8 * 256}},
                             {},
                             {}};
    // The prefix makes this program sort ahead of the other, so that the second one does not start
    // at the load address.
    ASSERT_TRUE(mpu_elf_write(first, dir_.path() + "/a_first.bin"));
    ASSERT_TRUE(mpu_elf_write(stage0, dir_.path() + "/txdma_stage0.bin"));
    std::string path = dir_.path();
    ASSERT_EQ(sdk::p4::p4_load_mpu_programs("set", path.data(),
                                            sdk::platform::HBM_BASE_ADDR + 0x100000, 0, nullptr,
                                            0, sdk::asic::asic_sort_mpu_programs, false),
              sdk::SDK_RET_OK);

    struct case_s {
        const char *prog, *label;
        int ret;
        uint8_t offset;
    } cases[] = {
        {"txdma_stage0.bin", "entry", 0, 0},
        {"txdma_stage0.bin", "next", 0, 3},
        {"txdma_stage0.bin", "between", -1, 0xEE},
        {"txdma_stage0.bin", "far", -1, 0xEE},
        {"txdma_stage0.bin", "missing", -1, 0xEE},
        {"rxdma_stage0.bin", "entry", -1, 0xEE},
    };
    for (const auto &c : cases) {
        // A marker that no successful case yields; finding it again shows that a failed lookup
        // leaves the output alone.
        uint8_t offset = 0xEE;
        EXPECT_EQ(sdk::asic::get_pc_offset(pinfo_, c.prog, c.label, &offset), c.ret) << c.label;
        EXPECT_EQ(offset, c.offset) << c.label;
    }
    uint8_t offset = 0;
    EXPECT_LT(sdk::asic::get_pc_offset(nullptr, "txdma_stage0.bin", "entry", &offset), 0);
}

TEST_F(ChipLookupTest, RegionAddressesComeFromThePartition)
{
    // Asked before any partition exists: the answer is the invalid address, the same as for an
    // unknown region later.
    EXPECT_EQ(sdk::asic::asic_get_mem_addr("kyv_pkt_rx_rss_indir"),
              sdk::platform::utils::INVALID_MEM_ADDRESS);
    std::string path = dir_.path() + "/hbm_mem.json";
    // The temporary stream is destroyed at the end of this statement, which closes the file before
    // the factory reads it. Region a comes first, so the two regions' addresses can be told apart.
    std::ofstream(path) << R"({"regions": [{"name": "a", "size": "4K"},
                                            {"name": "kyv_pkt_rx_rss_indir", "size": "1M"}]})";
    mpartition *mp = mpartition::factory(path.c_str());
    ASSERT_NE(mp, nullptr);
    EXPECT_EQ(sdk::asic::asic_get_mem_addr("kyv_pkt_rx_rss_indir"),
              mp->start_addr("kyv_pkt_rx_rss_indir"));
    EXPECT_NE(sdk::asic::asic_get_mem_addr("kyv_pkt_rx_rss_indir"),
              sdk::asic::asic_get_mem_addr("a"));
    EXPECT_EQ(sdk::asic::asic_get_mem_addr("absent"), sdk::platform::utils::INVALID_MEM_ADDRESS);
    EXPECT_EQ(sdk::asic::asic_get_mem_size("kyv_pkt_rx_rss_indir"), 1u << 20);
    EXPECT_EQ(sdk::asic::asic_get_mem_size("absent"), 0u);
}

TEST_F(ChipLookupTest, RssTableConfigIsLoggedAndRefusesWhatTheChipLacks)
{
    using sdk::platform::vesk::vesk_rss_table_config;
    // The program address needs more than 32 bits, so cutting it short on the way to the log would
    // show.
    uint64_t base = sdk::platform::HBM_BASE_ADDR + 0x80000, pc = 0x1'2345'6780ull;
    chipsim::log_start();
    EXPECT_EQ(vesk_rss_table_config(3, 1, base, pc), sdk::SDK_RET_OK);
    // The first stage past the end, as stages run from 0 to 7; the next call does the same for
    // stage tables 0 to 15.
    EXPECT_EQ(vesk_rss_table_config(sdk::platform::vesk::VESK_NUM_STAGES, 1, base, pc),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(vesk_rss_table_config(3, sdk::platform::vesk::VESK_NUM_STAGE_TABLES, base, pc),
              sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(vesk_rss_table_config(3, 1, 0x1000, pc), sdk::SDK_RET_INVALID_ARG);
    auto log = chipsim::calls();
    // The three refused calls are logged too. In the record, table_id carries the stage and index
    // the stage table.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].call, chipsim::call_e::RSS_TABLE_CONFIG);
    EXPECT_EQ(log[0].table_id, 3u);
    EXPECT_EQ(log[0].index, 1u);
    EXPECT_EQ(log[0].addr, base);
    EXPECT_EQ(log[0].value, pc);
}

}    // namespace
