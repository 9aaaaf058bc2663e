// The pipeline client on the simulated card: its resources, the queue-state
// map of a LIF and its zeroed states, interrupt blocks and RSS state.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "chipprog/fresh_chip.hpp"
#include "chipsim/chipsim.hpp"
#include "rareva/pd_client.hpp"
#include "rss/eth_rss.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/indexer/indexer.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/table/directmap.hpp"
#include "sdk/test/support.hpp"
#include "syslog_capture.hpp"

using sdk::test::unpacked;

namespace {

// Runs a PdClient against the simulated chip and checks the outcome in places other than the
// client's own answers: the LIF manager's map, card memory, chip table entries and the recorded
// calls. SetUp prepares the chip, then the receive and transmit table libraries, then the region
// file, and only then builds the client from them. TearDown destroys the client and clears the
// recorders and the RSS state, which would otherwise carry over into the next test. The
// queue-state tests start from the layout of eth_queues() and program it or spoil one entry.
constexpr uint32_t LIF = 70;
// The low four bits are cos A and the high four are cos B.
constexpr uint8_t COSES = 0x52;    // cos A 2, cos B 5

// Receive queues (purpose 2), transmit queues (purpose 1: one cos) and an
// unused type between them.
std::vector<queue_info>
eth_queues (void)
{
    std::vector<queue_info> qi(PD_CLIENT_QTYPES);
    for (uint32_t t = 0; t < PD_CLIENT_QTYPES; t++) {
        qi[t].type = t;
    }
    // Size and entries are codes for powers of two: size 1 means states of 32 << 1 = 64 bytes, and
    // entries 3 means 1 << 3 = 8 of them.
    qi[0].size = 1, qi[0].entries = 3, qi[0].purpose = 2;
    qi[2].size = 2, qi[2].entries = 1, qi[2].purpose = 1;
    return qi;
}

class PdClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        p4pd_cfg_t rx = {"vamir/rxdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        p4pd_cfg_t tx = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma", "vamir_txdma",
                         CONF_DIR};
        ASSERT_EQ(p4pluspd_rxdma_init(&rx), P4PD_SUCCESS);
        ASSERT_EQ(p4pluspd_txdma_init(&tx), P4PD_SUCCESS);
        std::string hbm = dir_.path() + "/hbm_mem.json";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the factory is given its path.
        std::ofstream(hbm) << R"({"regions": [
            {"name": "lif_qstate", "size": "1M"}, {"name": "devcmd", "size": "1M"},
            {"name": "rareva", "size": "1M"}, {"name": "eth_cmb", "size": "16M"},
            {"name": "eth_dcache", "size": "1M"}, {"name": "rss_indir_table", "size": "1M"}]})";
        client_ = PdClient::factory(sdk::platform::PLATFORM_TYPE_SIM, hbm, dir_.path(), "test");
        ASSERT_NE(client_, nullptr);
        // Both logs start after the factory has run, so a test counts only the calls it causes
        // itself.
        callrecord::log_start();
        chipsim::log_start();
    }
    void TearDown() override
    {
        PdClient::destroy(client_);
        callrecord::reset();
        chipsim::reset();
        eth_rss_clear();
    }

    // Members are destroyed after TearDown, so the directory is still there while the client is
    // being destroyed.
    sdk::test::temp_dir dir_{"pd_client"};
    devemu_test::syslog_capture log_;
    PdClient *client_ = nullptr;
};

TEST_F(PdClientTest, FactoryBuildsEveryResource)
{
    struct stat st;
    EXPECT_EQ(stat((dir_.path() + "/gen").c_str(), &st), 0);
    EXPECT_EQ(client_->lm_->num_lifs(), PD_CLIENT_NUM_LIFS);
    EXPECT_EQ(client_->lm_->map_name(), "rarevaqstate_map");
    for (const char *region : {"devcmd", "rareva", "eth_cmb", "eth_dcache"}) {
        EXPECT_NE(sdk::lib::mem_allocator::get_region(region), nullptr) << region;
    }
    EXPECT_EQ(client_->intr_allocator->size(), sdk::lib::intr_count());
    EXPECT_NE(client_->rdma_mgr_, nullptr);

    // Every indexed table with entries has its index table, in slot id - base.
    int tables = 0;
    for (uint32_t id = P4PLUS_RXDMA_TBL_FIRST; id <= P4PLUS_RXDMA_TBL_LAST; id++) {
        p4pd_table_properties_t *props = nullptr;
        ASSERT_EQ(p4pluspd_rxdma_table_properties_get(id, &props), P4PD_SUCCESS);
        bool indexed = props->match_type == P4PD_MATCH_INDEXED && props->num_entries;
        if (indexed) {
            auto *dm = client_->p4plus_rxdma_dm_tables_[id - P4PLUS_RXDMA_DM_FIRST];
            ASSERT_NE(dm, nullptr) << id;
            EXPECT_EQ(dm->capacity(), props->num_entries);
            tables++;
        }
    }
    // Without this, a loop that met no indexed table would pass without having checked anything.
    EXPECT_GT(tables, 0);
}

TEST_F(PdClientTest, FactoryRefusesWhatItCannotUse)
{
    // A plain file cannot hold a gen/ directory, not even for root, so the refusal does not depend
    // on who runs the test.
    std::string file = dir_.path() + "/file";
    std::ofstream(file) << "x";
    EXPECT_EQ(PdClient::factory(sdk::platform::PLATFORM_TYPE_SIM, "x.json", "", "test"), nullptr);
    EXPECT_EQ(PdClient::factory(sdk::platform::PLATFORM_TYPE_SIM, "x.json", file, "test"), nullptr);
    EXPECT_EQ(log_.count("Gen directory " + file + "/gen/ doesn't exist, failed to create one"), 1u);
}

TEST_F(PdClientTest, ProgramQstateMapsZeroesAndInvalidates)
{
    uint64_t region_size = 0;
    uint64_t region = client_->mp_->start_addr("lif_qstate", &region_size);
    // The region is filled with a pattern first, because a missing clear would go unseen in memory
    // that is zero already. The same pattern shows later that the clear stopped in time.
    ASSERT_EQ(sdk::lib::pal_memset(region, 0xAA, region_size, 0), sdk::lib::PAL_RET_OK);
    auto qi = eth_queues();
    sdk::platform::lif_info_s lif{};
    lif.lif_id = LIF;
    ASSERT_EQ(client_->program_qstate(qi.data(), &lif, COSES), sdk::SDK_RET_OK);

    sdk::asic::lif_qstate_s map{};
    ASSERT_EQ(client_->lm_->read_qstate_map(LIF, &map), sdk::SDK_RET_OK);
    EXPECT_EQ(unpacked(map.hint_cos), 5);
    EXPECT_EQ(map.type[0].entries, 3);
    EXPECT_EQ(map.type[0].size, 1);
    EXPECT_EQ(map.type[0].cosA, 2);
    EXPECT_EQ(map.type[0].cosB, 5);
    // Purpose 1 puts cos A in both places, so cos B is 2 here and not the 5 that type 0 gets.
    EXPECT_EQ(map.type[2].cosA, 2);
    EXPECT_EQ(map.type[2].cosB, 2);
    EXPECT_EQ(map.type[1].size, 0);
    EXPECT_EQ(lif.qstate_mem_address, unpacked(map.hbm_address));
    EXPECT_EQ(lif.qstate_mem_size, unpacked(map.allocation_size));
    // An unused type gets address 0, although a used type follows it.
    EXPECT_EQ(lif.qstate_addr[1], 0u);
    EXPECT_EQ(client_->lm_->check(LIF), sdk::SDK_RET_OK);

    // Each used type's states are zero, the bytes after them untouched.
    for (uint32_t t : {0u, 2u}) {
        ASSERT_EQ(int64_t(lif.qstate_addr[t]), client_->lm_->get_lif_qstate_addr(LIF, t, 0));
        // Type 0 gives 8 * 64 = 512 bytes and type 2 gives 2 * 128 = 256.
        uint64_t bytes = (1ull << qi[t].entries) * (32ull << qi[t].size);
        // The buffer starts at 0xFF so that a read that delivers nothing does not pass for zeroed
        // states.
        std::vector<uint8_t> states(bytes, 0xFF);
        ASSERT_EQ(sdk::lib::pal_mem_rd(lif.qstate_addr[t], states.data(), bytes, 0),
                  sdk::lib::PAL_RET_OK);
        EXPECT_EQ(states, std::vector<uint8_t>(bytes, 0)) << "type " << t;
    }
    uint8_t after = 0;
    // The last byte of the region lies far beyond the few hundred bytes this LIF uses and must
    // keep the pattern.
    sdk::lib::pal_mem_rd(region + region_size - 1, &after, 1, 0);
    EXPECT_EQ(after, 0xAA);

    int invalidations = 0;
    for (const auto &c : chipsim::calls()) {
        if (c.call == chipsim::call_e::P4PLUS_INVALIDATE_CACHE) {
            EXPECT_EQ(c.mode, 7u);
            invalidations++;
        }
    }
    // One invalidation serves the whole LIF, although two types were zeroed.
    EXPECT_EQ(invalidations, 1);
}

TEST_F(PdClientTest, BadQueueInfoIsRefusedBeforeTheLifManager)
{
    // Each row has one value just past its limit; the largest accepted ones, 7, 24 and 13, are
    // tried together after the loop.
    const struct {
        const char *name;
        uint32_t size, entries, purpose;
    } cases[] = {
        {"size code 8", 8, 3, 2},
        {"entries 25", 1, 25, 2},
        {"purpose 14", 1, 3, 14},
    };
    for (const auto &c : cases) {
        auto qi = eth_queues();
        // The bad entry comes after valid ones, and still nothing of the LIF may be set up.
        qi[3] = {3, c.size, c.entries, c.purpose, {}};
        sdk::asic::lif_qstate_s map{};
        EXPECT_EQ(queue_info_to_lif_qstate(&map, qi.data(), COSES), sdk::SDK_RET_INVALID_ARG)
            << c.name;
        sdk::platform::lif_info_s lif{};
        lif.lif_id = LIF;
        // The conversion answers INVALID_ARG, but program_qstate turns that into the general ERR,
        // so a caller cannot tell the reason from the status.
        EXPECT_EQ(client_->program_qstate(qi.data(), &lif, COSES), sdk::SDK_RET_ERR) << c.name;
        EXPECT_TRUE(callrecord::calls("lif_mgr::init").empty()) << c.name;
        EXPECT_EQ(lif.qstate_mem_address, 0u) << c.name;
    }
    auto qi = eth_queues();
    qi[3] = {3, 7, 24, 13, {}};
    sdk::asic::lif_qstate_s map{};
    EXPECT_EQ(queue_info_to_lif_qstate(&map, qi.data(), COSES), sdk::SDK_RET_OK);
}

TEST_F(PdClientTest, MapCheckIsRetriedFiveTimes)
{
    const struct {
        uint32_t failed_checks;
        sdk::sdk_ret_t ret;
    } cases[] = {{5, sdk::SDK_RET_OK}, {6, sdk::SDK_RET_ERR}};
    // The first try and five retries make six checks. With 5 failures the sixth check passes; with
    // 6 that one fails too and the call gives up. Both rows therefore expect six enables: min(5 +
    // 1, 6) and min(6 + 1, 6).
    for (const auto &c : cases) {
        callrecord::log_start();
        callrecord::fail_next("lif_mgr::check", sdk::SDK_RET_ERR, c.failed_checks);
        auto qi = eth_queues();
        sdk::platform::lif_info_s lif{};
        // Each row has a LIF of its own, 75 and 76, so the second does not meet the map left by
        // the first.
        lif.lif_id = LIF + c.failed_checks;
        EXPECT_EQ(client_->program_qstate(qi.data(), &lif, COSES), c.ret);
        EXPECT_EQ(callrecord::calls("lif_mgr::enable").size(), std::min(c.failed_checks + 1, 6u));
    }
    EXPECT_EQ(log_.count("Programming lif qstate map succeeded after 5 retries"), 1u);
    EXPECT_EQ(log_.count("Failed lif qstate map check after 5 retries"), 1u);
}

TEST_F(PdClientTest, ReserveQstateKeepsTheStates)
{
    auto qi = eth_queues();
    sdk::platform::lif_info_s lif{};
    lif.lif_id = LIF;
    ASSERT_EQ(client_->program_qstate(qi.data(), &lif, COSES), sdk::SDK_RET_OK);
    // One marked byte in the first state is enough to tell the calls apart: programming would zero
    // it, reserving must keep it.
    uint8_t mark = 0x5A;
    sdk::lib::pal_mem_wr(lif.qstate_addr[0], &mark, 1, 0);
    ASSERT_EQ(client_->remove_qstate(LIF), sdk::SDK_RET_OK);

    // The copy keeps the memory address and size from the first programming, which tell where the
    // LIF was placed. Only the address of type 0 is cleared, so its return has to come from the
    // call.
    sdk::platform::lif_info_s again = lif;
    again.qstate_addr[0] = 0;
    EXPECT_EQ(client_->reserve_qstate(qi.data(), &again, COSES), sdk::SDK_RET_OK);
    EXPECT_EQ(again.qstate_addr[0], lif.qstate_addr[0]);
    uint8_t read = 0;
    sdk::lib::pal_mem_rd(lif.qstate_addr[0], &read, 1, 0);
    EXPECT_EQ(read, mark);

    // A zeroed info names no earlier place, and the call fails instead of choosing one.
    sdk::platform::lif_info_s unplaced{};
    unplaced.lif_id = LIF + 1;
    EXPECT_EQ(client_->reserve_qstate(qi.data(), &unplaced, COSES), sdk::SDK_RET_ERR);
}

TEST_F(PdClientTest, InterruptBlocks)
{
    uint32_t total = sdk::lib::intr_count();
    int base = client_->intr_alloc(4);
    ASSERT_GE(base, 0);
    // The first interrupt of the block just allocated is taken, so reserving it must fail.
    EXPECT_EQ(client_->intr_reserve(base, 1), -1);
    EXPECT_EQ(client_->intr_reserve(base + 4, 2), 0);
    // With six interrupts in use, a block as large as the whole set cannot be found.
    EXPECT_EQ(client_->intr_alloc(total), -12);
    EXPECT_EQ(log_.count("] Failed to allocate interrupts"), 1u);
    // 4 allocated and 2 reserved make 6; the two refused requests must leave nothing behind.
    EXPECT_EQ(client_->intr_allocator->num_indices_allocated(), 6u);
}

TEST_F(PdClientTest, RssWritesTheTableOnlyWithQueues)
{
    uint8_t key[ETH_RSS_KEY_LEN];
    uint8_t indir[PD_CLIENT_RSS_INDIR_ENTRIES];
    // The key bytes all differ, so a reversed or shifted key shows up in the chip's copy.
    for (uint32_t i = 0; i < sizeof(key); i++) {
        key[i] = uint8_t(i + 1);
    }
    for (uint32_t i = 0; i < sizeof(indir); i++) {
        indir[i] = uint8_t(i % 4);
    }
    eth_rss_lif_s rss;
    // With zero queues the hash type and key are still stored, while the indirection entries stay
    // disabled.
    ASSERT_EQ(client_->eth_program_rss(5, 0x3f, key, indir, 0), 0);
    ASSERT_TRUE(eth_rss_lif_get(5, &rss));
    EXPECT_TRUE(rss.params_set);
    EXPECT_EQ(rss.rss_type, 0x3f);
    EXPECT_EQ(rss.indir[1].enable, 0);
    EXPECT_TRUE(callrecord::calls("p4plus_rxdma_rss_indir_update").empty());

    ASSERT_EQ(client_->eth_program_rss(6, 0x3f, key, indir, 4), 0);
    ASSERT_TRUE(eth_rss_lif_get(6, &rss));
    EXPECT_EQ(rss.indir[127].enable, 0xFF);
    // 127 % 4 = 3, the queue given to the last entry.
    EXPECT_EQ(rss.indir[127].qid, 3);
    EXPECT_EQ(callrecord::calls("p4plus_rxdma_rss_indir_update").size(), 128u);

    // Where the chip has it: the key last byte first in the LIF's entry of
    // table 137, the indirection table in card memory at the LIF's 256 bytes
    // above the region's first 512 KiB boundary past its start.
    uint8_t params[44] = {};
    ASSERT_EQ(p4pd_global_entry_read(137, 6, nullptr, nullptr, params, nullptr, false),
              P4PD_SUCCESS);
    EXPECT_EQ(params[1], 0x3f);
    // The key fills bytes 2 to 41, so its two ends are enough to show the reversed order.
    EXPECT_EQ(params[2], key[39]);
    EXPECT_EQ(params[41], key[0]);
    // Adding 512 KiB before clearing the low 19 bits moves up even from an aligned start: regions
    // at 0x100000 and at 0x110000 both give 0x180000.
    const uint64_t base =
        (sdk::asic::asic_get_mem_addr("rss_indir_table") + 0x80000) & ~uint64_t(0x7FFFF);
    uint8_t entries[256] = {};
    ASSERT_EQ(sdk::asic::asic_mem_read(base + 6 * 256, entries, sizeof(entries)), sdk::SDK_RET_OK);
    // An entry is two bytes, the enable byte and then the queue, so 128 entries fill the LIF's 256
    // bytes.
    for (uint32_t i = 0; i < 128; i++) {
        ASSERT_EQ(entries[2 * i], 0xFF) << i;
        ASSERT_EQ(entries[2 * i + 1], indir[i]) << i;
    }

    // LIF ids count from 0, so the number of LIFs is itself one too high. A queue count of 128 is
    // refused as well.
    EXPECT_NE(client_->eth_program_rss(PD_CLIENT_NUM_LIFS, 0x3f, key, indir, 4), 0);
    EXPECT_NE(client_->eth_program_rss(7, 0x3f, key, indir, 128), 0);
}

}    // namespace
