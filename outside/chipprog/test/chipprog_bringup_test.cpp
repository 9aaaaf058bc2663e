/*
 * Drives the chip bring-up calls against a simulated chip and compares return codes, logged calls
 * and table properties with what each case expects. The fixture clears the chip, loads the table
 * maps and gathers the tables that live in HBM; a test then writes a partition with one region per
 * such table, changed where a refusal is wanted. Order matters: table bases have to be set before
 * the program counters, and the HBM bases need a partition. Failures injected into the simulator
 * show that a failed step does not count as done.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "chipprog/fresh_chip.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/p4/loader.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/test/support.hpp"

using namespace sdk::asic::pd;
using chipsim::call_e;
using sdk::platform::utils::mpartition;

namespace {

// The program sets of the chip's configuration are the loader's.
static_assert(std::is_same_v<sdk::asic::asic_mpu_pgm_sort_t, sdk::p4::mpu_pgm_sort_t>);
// Checks at build time that the hook can be called with these two arguments and that its result
// converts to uint32_t, so a changed signature stops the build instead of a test.
static_assert(std::is_invocable_r_v<uint32_t, sdk::asic::asic_mpu_symbols_init_t,
                                    sdk::p4::p4_param_info_t **,
                                    sdk::platform::platform_type_t>);

// An HBM table as the maps describe it. The name doubles as the name of its partition region, and
// the id is what the global property lookups take.
struct hbm_table_s {
    uint32_t id;
    std::string name;
    uint64_t bytes;    // depth times entry width
};

// One entry of the partition file. An empty cache means that the key is left out of the JSON
// altogether.
struct region_s {
    std::string name;
    uint64_t bytes;
    std::string cache;
};

// The three program names are the same for each pipeline and only the map path differs. The
// configuration holds bare pointers, so the map string must outlive it; callers pass literals.
p4pd_cfg_t
map_cfg (const char *map)
{
    return {map, "vamir_p4", "vamir_rxdma", "vamir_txdma", CONF_DIR};
}

// A cleared chip with all four table maps loaded, and a partition that the
// test writes itself.
class ChipBringUpTest : public ::testing::Test {
protected:
    // The maps must be loaded before collect_hbm_tables, which asks them for their tables. The
    // last check keeps the loops over tables_ from passing with nothing to look at.
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        p4pd_cfg_t rx = map_cfg("vamir/rxdma_table_map.json"),
                   tx = map_cfg("vamir/txdma_table_map.json"),
                   sx = map_cfg("vamir/sxdma_table_map.json");
        ASSERT_EQ(p4pluspd_rxdma_init(&rx), P4PD_SUCCESS);
        ASSERT_EQ(p4pluspd_txdma_init(&tx), P4PD_SUCCESS);
        ASSERT_EQ(p4pluspd_sxdma_init(&sx), P4PD_SUCCESS);
        collect_hbm_tables();
        ASSERT_FALSE(tables_.empty());
    }
    // Runs after tests that loaded no partition too, and after one that has already called
    // p4pd_cleanup, so these calls have to cope with nothing left to release. The P4+ maps go in
    // the reverse order of their loading.
    void TearDown() override
    {
        mpartition::destroy(mpartition::get_instance());
        chipsim::reset();
        p4pluspd_sxdma_cleanup();
        p4pluspd_txdma_cleanup();
        p4pluspd_rxdma_cleanup();
        p4pd_cleanup();
    }

    void collect_hbm_tables()
    {
        using get_t = p4pd_error_t (*)(uint32_t, p4pd_table_properties_t **);
        // Each getter is asked for ids from 0 up to the first one it refuses, so a gap in the ids
        // would end its walk early. The SxDMA map is loaded but not walked.
        for (get_t get : {p4pd_table_properties_get, p4pluspd_rxdma_table_properties_get,
                          p4pluspd_txdma_table_properties_get}) {
            p4pd_table_properties_t *p = nullptr;
            for (uint32_t id = 0; get(id, &p) == P4PD_SUCCESS; id++) {
                if (p->has_hbm) {
                    // Widened before the multiplication, so that the product is taken in 64 bits:
                    // 2^26 entries of 64 bytes make 2^32, which 32 bits would wrap to 0.
                    tables_.push_back(
                        {id, p->table_name, uint64_t(p->num_entries) * p->hbm.entry_width});
                }
            }
        }
    }

    // One region per HBM table, as large as the table, and a region that
    // no table names in front of them.
    std::vector<region_s> fitting_regions() const
    {
        std::vector<region_s> regions = {{"devcmd", 4096, ""}};
        for (const auto &t : tables_) {
            // Odd ids get the egress cache and even ids the ingress one, so both kinds can turn
            // up; the test of the bases relies on the same parity. Regions follow the order of
            // tables_, which makes the last region that of the last table.
            regions.push_back({t.name, t.bytes, t.id % 2 ? "p4eg" : "p4ig"});
        }
        return regions;
    }

    // Writes the regions as JSON and makes them the current partition. A failed ASSERT here leaves
    // only this function, so the calling test would carry on. Each call overwrites the same file.
    void load_partition(const std::vector<region_s> &regions)
    {
        std::string path = dir_.path() + "/hbm_mem.json";
        std::ofstream out(path);
        out << "{\"regions\": [";
        for (size_t i = 0; i < regions.size(); i++) {
            // The comma goes in front of every entry but the first, which keeps the JSON valid.
            // Sizes are written in plain bytes, so a region one byte short stays one byte short.
            out << (i ? "," : "") << "{\"name\": \"" << regions[i].name << "\", \"size\": \""
                << regions[i].bytes << "B\"";
            if (!regions[i].cache.empty()) {
                out << ", \"cache\": \"" << regions[i].cache << "\"";
            }
            out << "}";
        }
        out << "]}";
        // Flushes the text to disk; the factory opens the file by its path and could otherwise
        // read it half written.
        out.close();
        ASSERT_NE(mpartition::factory(path.c_str()), nullptr);
    }

    // Uses EXPECT because a gtest ASSERT cannot return from a function with a result. Callers
    // dereference the pointer unchecked, so the id must belong to a loaded map.
    static p4pd_table_properties_t *properties(uint32_t id)
    {
        p4pd_table_properties_t *p = nullptr;
        EXPECT_EQ(p4pd_global_table_properties_get(id, &p), P4PD_SUCCESS);
        return p;
    }

    sdk::test::temp_dir dir_{"chipbringup"};
    // Filled once in SetUp, in the order the getters report the tables; the refusal test depends
    // on that order.
    std::vector<hbm_table_s> tables_;
};

// Makes each bring-up call once and compares the whole log, so a lost, extra or reordered call
// fails as much as a wrong argument does.
TEST_F(ChipBringUpTest, BringUpCallsReplayInOrderWithTheirArguments)
{
    load_partition(fitting_regions());
    p4pd_cfg_t p4 = map_cfg("vamir/p4_table_map.json");
    // The two deparser configurations differ in their first two fields, so swapping ingress and
    // egress would show in the ten logged bytes.
    p4_deparser_cfg_s ingress = {7, 4, 1, 1, 1}, egress = {6, 2, 1, 1, 1};
    // The first three fields are expected back as table id, index and address, and the last as
    // mode. The 0xFFFFFFFF of the second program must arrive in the 64-bit address as
    // 0x00000000FFFFFFFF, not sign-extended.
    sdk::asic::p4plus_prog_s rx = {1, 2, 3, "vamir_rxdma", "rxdma_stage0.bin", 2},
                             tx = {0, 5, 0xFFFFFFFF, "vamir_txdma", "txdma_stage0.bin", 3};
    // Started after the partition is loaded, so that only the calls below are compared.
    chipsim::log_start();

    EXPECT_EQ(asicpd_program_hbm_table_base_addr(), sdk::SDK_RET_OK);
    // Bases come before program counters, here for P4+ and further down for P4; the other way
    // round the program counter call returns SDK_RET_INVALID_OP.
    EXPECT_EQ(asicpd_p4plus_table_mpu_base_init(&p4), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_program_p4plus_table_mpu_base_pc(), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_toeplitz_init("vamir_rxdma", 102, 0), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_p4plus_table_init(&rx, sdk::platform::PLATFORM_TYPE_HW), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_p4plus_table_init(&tx, sdk::platform::PLATFORM_TYPE_SIM), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_table_mpu_base_init(&p4), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_program_table_mpu_pc(), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_deparser_init(&ingress, &egress), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_parser_set_max_transition(320), sdk::SDK_RET_OK);

    // call, name, table id, index, addr, length, mode, data
    using rec = std::tuple<call_e, std::string, uint32_t, uint32_t, uint64_t, uint32_t, uint32_t,
                           std::vector<uint8_t>>;
    uint32_t ntables = static_cast<uint32_t>(tables_.size());
    // The log has one record layout for all calls, so a field changes its meaning with the call:
    // the length is the number of HBM tables in the first record, the platform type for a P4+
    // table, and the limit of 320 for the parser.
    std::vector<rec> expected = {
        {call_e::HBM_BASE_PROGRAM, "", 0, 0, 0, ntables, 0, {}},
        {call_e::P4PLUS_TABLE_MPU_BASE_INIT, "vamir_p4", 0, 0, 0, 0, 0, {}},
        {call_e::P4PLUS_TABLE_MPU_BASE_PC, "", 0, 0, 0, 0, 0, {}},
        {call_e::TOEPLITZ_INIT, "vamir_rxdma", 102, 0, 0, 0, 0, {}},
        {call_e::P4PLUS_TABLE_INIT, "vamir_rxdma", 1, 2, 3, sdk::platform::PLATFORM_TYPE_HW, 2, {}},
        {call_e::P4PLUS_TABLE_INIT, "vamir_txdma", 0, 5, 0xFFFFFFFF,
         sdk::platform::PLATFORM_TYPE_SIM, 3, {}},
        {call_e::TABLE_MPU_BASE_INIT, "vamir_p4", 0, 0, 0, 0, 0, {}},
        {call_e::TABLE_MPU_PC, "", 0, 0, 0, 0, 0, {}},
        {call_e::DEPARSER_INIT, "", 0, 0, 0, 0, 0, {7, 4, 1, 1, 1, 6, 2, 1, 1, 1}},
        {call_e::PARSER_MAX_TRANSITION, "", 0, 0, 0, 320, 0, {}},
    };
    std::vector<rec> logged;
    for (const auto &c : chipsim::calls()) {
        EXPECT_EQ(c.ret, sdk::SDK_RET_OK);
        logged.emplace_back(c.call, c.name, c.table_id, c.index, c.addr, c.length, c.mode,
                            c.data);
    }
    EXPECT_EQ(logged, expected);
}

// Both functions that set bases must give the same result: each table inside the region of its
// name, with the cache that region asks for.
TEST_F(ChipBringUpTest, EveryHbmTableIsBasedInsideItsRegionInBothRoles)
{
    load_partition(fitting_regions());
    mpartition *mp = mpartition::get_instance();
    for (auto base_tables : {asicpd_program_hbm_table_base_addr, asicpd_set_hbm_table_base_addr}) {
        for (const auto &t : tables_) {
            // Wipes address and cache first, so the second function cannot pass on what the first
            // one left behind.
            p4pd_global_hbm_table_address_set(t.id, 0, 0, P4PD_TABLE_CACHE_NONE);
        }
        ASSERT_EQ(base_tables(), sdk::SDK_RET_OK);
        for (const auto &t : tables_) {
            SCOPED_TRACE(t.name);
            uint64_t size = 0, start = mp->start_addr(t.name.c_str(), &size);
            p4pd_table_properties_t *p = properties(t.id);
            EXPECT_GE(p->hbm_table_address, start);
            // Both sides are one past the last byte, hence the <=: a table of 4096 bytes may fill
            // a region of 4096 exactly.
            EXPECT_LE(p->hbm_table_address + t.bytes, start + size);
            EXPECT_EQ(p->cache, t.id % 2 ? P4PD_TABLE_CACHE_EGRESS : P4PD_TABLE_CACHE_INGRESS);
        }
    }
}

TEST_F(ChipBringUpTest, AMissingOrTooSmallRegionIsRefusedAndNoTableIsBased)
{
    // The last table is chosen because its region is the last one, which pop_back and back()
    // reach. The tables before it all fit, so the zero addresses checked below show that nothing
    // is based until every table has been checked.
    const hbm_table_s &victim = tables_.back();
    struct case_s {
        const char *what;
        std::function<void(std::vector<region_s> &)> change;
        sdk::sdk_ret_t ret;
    } cases[] = {
        {"missing", [](auto &r) { r.pop_back(); }, sdk::SDK_RET_ENTRY_NOT_FOUND},
        {"one byte short", [](auto &r) { r.back().bytes--; }, sdk::SDK_RET_NO_RESOURCE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<region_s> regions = fitting_regions();
        c.change(regions);
        load_partition(regions);
        chipsim::log_start();
        EXPECT_EQ(asicpd_program_hbm_table_base_addr(), c.ret);
        auto log = chipsim::calls();
        // The refused call is still logged, once, and names the table that could not be placed.
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].table_id, victim.id);
        for (const auto &t : tables_) {
            EXPECT_EQ(properties(t.id)->hbm_table_address, 0u) << t.name;
        }
        // The next case loads a partition of its own, so this one has to go first.
        mpartition::destroy(mpartition::get_instance());
    }
}

// Each case picks a different code, so an error replaced by a general one on its way up would
// show.
TEST_F(ChipBringUpTest, AnInjectedFailureReturnsTheChosenCodeOnceThenTheCallWorks)
{
    load_partition(fitting_regions());
    p4pd_cfg_t p4 = map_cfg("vamir/p4_table_map.json");
    struct case_s {
        call_e call;
        std::function<sdk::sdk_ret_t()> run;
        sdk::sdk_ret_t chosen;
    } cases[] = {
        {call_e::HBM_BASE_PROGRAM, asicpd_program_hbm_table_base_addr, sdk::SDK_RET_OOM},
        {call_e::TABLE_MPU_BASE_INIT, [&] { return asicpd_table_mpu_base_init(&p4); },
         sdk::SDK_RET_TIMEOUT},
        {call_e::PARSER_MAX_TRANSITION, [] { return asicpd_parser_set_max_transition(320); },
         sdk::SDK_RET_HW_PROGRAM_ERR},
        {call_e::TOEPLITZ_INIT, [] { return asicpd_toeplitz_init("vamir_rxdma", 102, 0); },
         sdk::SDK_RET_RETRY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        // The count of 1 covers just the next call of this kind: the first run gets the chosen
        // code and the second succeeds.
        chipsim::fail_next(c.call, 1, c.chosen);
        EXPECT_EQ(c.run(), c.chosen);
        EXPECT_EQ(c.run(), sdk::SDK_RET_OK);
    }
}

TEST_F(ChipBringUpTest, InjectedFailureIsNotADoneStep)
{
    p4pd_cfg_t p4 = map_cfg("vamir/p4_table_map.json");
    chipsim::fail_next(call_e::TABLE_MPU_BASE_INIT, 1, sdk::SDK_RET_ERR);
    EXPECT_EQ(asicpd_table_mpu_base_init(&p4), sdk::SDK_RET_ERR);
    // Same answer as if the bases had not been attempted: only a successful base call opens the
    // way for the program counters.
    EXPECT_EQ(asicpd_program_table_mpu_pc(), sdk::SDK_RET_INVALID_OP);
}

TEST_F(ChipBringUpTest, WhatTheChipCannotTakeIsRefused)
{
    // A valid map path with null program names, so the refusal can only come from the names.
    p4pd_cfg_t unnamed = {"vamir/p4_table_map.json", nullptr, nullptr, nullptr, CONF_DIR};
    sdk::asic::p4plus_prog_s p4_pipe = {0, 0, 0, "vamir_p4", "p4_stage0.bin", 1},
                             unnamed_prog = {0, 0, 0, nullptr, "rxdma_stage0.bin", 2};
    p4_deparser_cfg_s d = {};
    struct case_s {
        const char *what;
        std::function<sdk::sdk_ret_t()> run;
        sdk::sdk_ret_t ret;
    } cases[] = {
        {"P4 program counters before their bases", asicpd_program_table_mpu_pc,
         sdk::SDK_RET_INVALID_OP},
        {"P4+ program counters before their bases", asicpd_program_p4plus_table_mpu_base_pc,
         sdk::SDK_RET_INVALID_OP},
        {"no configuration", [] { return asicpd_table_mpu_base_init(nullptr); },
         sdk::SDK_RET_INVALID_ARG},
        {"no program name", [&] { return asicpd_p4plus_table_mpu_base_init(&unnamed); },
         sdk::SDK_RET_INVALID_ARG},
        {"Toeplitz key of a P4 table", [] { return asicpd_toeplitz_init("vamir_rxdma", 5, 0); },
         sdk::SDK_RET_INVALID_ARG},
        {"Toeplitz key without program", [] { return asicpd_toeplitz_init(nullptr, 102, 0); },
         sdk::SDK_RET_INVALID_ARG},
        {"one deparser", [&] { return asicpd_deparser_init(&d, nullptr); },
         sdk::SDK_RET_INVALID_ARG},
        {"no parser transition", [] { return asicpd_parser_set_max_transition(0); },
         sdk::SDK_RET_INVALID_ARG},
        {"stage-0 table of a P4 pipe",
         [&] { return asicpd_p4plus_table_init(&p4_pipe, sdk::platform::PLATFORM_TYPE_HW); },
         sdk::SDK_RET_INVALID_ARG},
        {"stage-0 table without control",
         [&] { return asicpd_p4plus_table_init(&unnamed_prog, sdk::platform::PLATFORM_TYPE_HW); },
         sdk::SDK_RET_INVALID_ARG},
        {"HBM bases without a partition", asicpd_program_hbm_table_base_addr,
         sdk::SDK_RET_ERR},
    };
    // The cases share one chip. The first two need that no base call has succeeded yet, and the
    // last that no partition is loaded, so a new case must not set up either.
    for (const auto &c : cases) {
        EXPECT_EQ(c.run(), c.ret) << c.what;
    }
    // Without the map the bases have nothing to take.
    p4pd_cleanup();
    // This configuration is accepted elsewhere in these tests; it is refused here because the call
    // uses the map already loaded and does not read the file it names.
    p4pd_cfg_t p4 = map_cfg("vamir/p4_table_map.json");
    EXPECT_EQ(asicpd_table_mpu_base_init(&p4), sdk::SDK_RET_INVALID_OP);
}

TEST(AsicSortMpuPrograms, LoadsEachStageTogetherAndKeepsEveryProgram)
{
    sdk::p4::mpu_pgm_sort_t sort = sdk::asic::asic_sort_mpu_programs;
    // Out of order by pipe and by stage, with one name twice. The sort works in place and must
    // keep the duplicate, which sorting through a set would drop.
    std::vector<std::string> programs = {"ingress_s1.bin", "egress_s0.bin", "ingress_s0.bin",
                                         "egress_s0.bin"};
    sort(programs);
    EXPECT_EQ(programs, (std::vector<std::string>{"egress_s0.bin", "egress_s0.bin",
                                                  "ingress_s0.bin", "ingress_s1.bin"}));
}

}    // namespace
