/*
 * Exercises a LIF manager over a simulated card: handing out LIF ids, placing queue-state blocks
 * in a 1 MiB region, and enabling, checking, reading back and removing the chip's maps. Each
 * fixture test starts from a reset card, a new partition and a new manager, so no ids or blocks
 * carry over. The queue-state tests list their types as qtype_s, turn them into a map with map_of
 * and hand it to init, then compare the addresses the manager reports with the block it chose or
 * with the entry decoded from the card's registers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"
#include "sdk/test/support.hpp"

using sdk::asic::lif_qstate_s;
using sdk::platform::utils::lif_mgr;
using sdk::platform::utils::lif_qstate_addr_valid;
using sdk::platform::utils::mpartition;
using sdk::test::unpacked;

namespace {

// Ids 1 to 2047 can be given out; 0 is refused, so a request for 2048 ids can never fit.
constexpr uint32_t NUM_LIFS = 2048;
// Must equal the "1M" that SetUp gives lif_qstate, since the bounds checks add it to region_.
constexpr uint64_t REGION_SIZE = 1 << 20;

// One queue type in the map's codes: 1 << entries queues with 32 << size bytes of state each, so
// {0, 4, 1} is type 0 with 16 queues of 64 bytes.
struct qtype_s {
    uint8_t type;
    uint8_t entries;
    uint8_t size;
};

// The map of a LIF with the given queue types.
lif_qstate_s
map_of (uint32_t lif, const std::vector<qtype_s> &types)
{
    // Types not listed keep size 0 and count as unused. The address and allocation size stay 0 as
    // well, which leaves the choice of a block to init.
    lif_qstate_s map{};
    map.lif_id = lif;
    for (const qtype_s &t : types) {
        map.type[t.type].entries = t.entries;
        map.type[t.type].size = t.size;
    }
    return map;
}

// An Ethernet LIF's queue types: receive, transmit (larger states) and admin.
const std::vector<qtype_s> ETH_TYPES = {{0, 4, 1}, {1, 4, 2}, {7, 3, 1}};

// A partition whose "lif_qstate" region lies after another region.
class LifMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The call record and the card outlive a single test, so both are reset before anything is
        // built on them.
        callrecord::reset();
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        const std::string path = dir_.path() + "/hbm_mem.json";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the partition factory reads it.
        std::ofstream(path) << R"({"regions": [{"name": "devcmd", "size": "1M"},
                                               {"name": "lif_qstate", "size": "1M"}]})";
        mp_ = mpartition::factory(path.c_str());
        ASSERT_NE(mp_, nullptr);
        region_ = mp_->start_addr("lif_qstate");
        lm_ = lif_mgr::factory(NUM_LIFS, mp_, "rarevaqstate_map");
        ASSERT_NE(lm_, nullptr);
    }
    void TearDown() override
    {
        // The manager was built over the partition, so it is destroyed first.
        lif_mgr::destroy(lm_);
        mpartition::destroy(mp_);
    }

    // Programs a map and checks it landed in the region.
    lif_qstate_s programmed(uint32_t lif, const std::vector<qtype_s> &types)
    {
        lif_qstate_s map = map_of(lif, types);
        // init writes the address and size of the block it chose into map, and callers rely on
        // both in the copy returned here.
        EXPECT_EQ(lm_->init(&map), sdk::SDK_RET_OK);
        EXPECT_GE(unpacked(map.hbm_address), region_);
        EXPECT_LE(map.hbm_address + map.allocation_size, region_ + REGION_SIZE);
        return map;
    }

    sdk::test::temp_dir dir_{"lif_mgr_test"};
    mpartition *mp_ = nullptr;
    uint64_t region_ = 0;
    lif_mgr *lm_ = nullptr;
};

TEST_F(LifMgrTest, BlocksOfIdsFollowEachOtherInRequestOrder)
{
    ASSERT_EQ(lm_->reserve_id(1, 64), sdk::SDK_RET_OK);    // the pipeline's own LIFs
    ASSERT_EQ(lm_->reserve_id(70, 10), sdk::SDK_RET_OK);   // leaves 65..69 free
    uint32_t pf = 0, vfs = 0, next = 0;
    // The three requests get 80 to 87, 88 to 91 and 92.
    ASSERT_EQ(lm_->alloc_id(&pf, 8), sdk::SDK_RET_OK);
    // Four ids would fit into 65 to 69, but the search goes on from the end of the previous block.
    ASSERT_EQ(lm_->alloc_id(&vfs, 4), sdk::SDK_RET_OK);
    ASSERT_EQ(lm_->alloc_id(&next, 1), sdk::SDK_RET_OK);
    EXPECT_EQ(pf, 80u);           // 65..69 cannot hold 8
    EXPECT_EQ(vfs, pf + 8);       // not the lower hole: the VFs follow their PF
    EXPECT_EQ(next, vfs + 4);
}

TEST_F(LifMgrTest, IdsAreRefusedWhenTakenOrOutOfRangeAndNoneIsZero)
{
    ASSERT_EQ(lm_->reserve_id(60, 10), sdk::SDK_RET_OK);
    uint32_t id = 0;
    // The calls run in order while the array is initialised, so each row sees the ids left by the
    // rows above it. The first asks for 55 to 60 and meets the taken 60; a later row then gets 55
    // to 59, which shows that a refused request keeps none of its ids.
    const struct {
        const char *what;
        sdk::sdk_ret_t ret;
        sdk::sdk_ret_t expected;
    } cases[] = {
        {"reserve over a taken id", lm_->reserve_id(55, 6), sdk::SDK_RET_ENTRY_EXISTS},
        {"reserve id 0", lm_->reserve_id(0, 1), sdk::SDK_RET_INVALID_ARG},
        {"reserve past the last id", lm_->reserve_id(NUM_LIFS - 1, 2), sdk::SDK_RET_INVALID_ARG},
        {"reserve nothing", lm_->reserve_id(100, 0), sdk::SDK_RET_INVALID_ARG},
        {"alloc nothing", lm_->alloc_id(&id, 0), sdk::SDK_RET_INVALID_ARG},
        {"alloc more than the pool", lm_->alloc_id(&id, NUM_LIFS), sdk::SDK_RET_INVALID_ARG},
        {"the free part of a refused reserve", lm_->reserve_id(55, 5), sdk::SDK_RET_OK},
        {"the last id", lm_->reserve_id(NUM_LIFS - 1, 1), sdk::SDK_RET_OK},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.ret, c.expected) << c.what;
    }
    // Reserving the last id must not hide the free low ones, and the refused allocations must not
    // have used any up.
    ASSERT_EQ(lm_->alloc_id(&id, 1), sdk::SDK_RET_OK);
    EXPECT_EQ(id, 1u);
}

TEST_F(LifMgrTest, AllocWrapsToAFreeBlockBelowAndFailsWhenFull)
{
    lif_mgr *small = lif_mgr::factory(16, mp_, "small");
    ASSERT_NE(small, nullptr);
    ASSERT_EQ(small->reserve_id(3, 2), sdk::SDK_RET_OK);
    uint32_t a = 0, b = 0, c = 0;
    // Ids 1 to 15 are usable and 3 and 4 are taken, so the first three in a row are 5 to 7.
    ASSERT_EQ(small->alloc_id(&a, 3), sdk::SDK_RET_OK);
    ASSERT_EQ(small->reserve_id(8, 8), sdk::SDK_RET_OK);
    // With 8 to 15 reserved nothing is free after 7, so the search wraps round to 1 and 2. Those
    // are the last free ids, and the next request fails.
    ASSERT_EQ(small->alloc_id(&b, 2), sdk::SDK_RET_OK);
    EXPECT_EQ(a, 5u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(small->alloc_id(&c, 1), sdk::SDK_RET_NO_RESOURCE);
    lif_mgr::destroy(small);
}

TEST_F(LifMgrTest, EachQueueHasItsOwnStateInsideTheLifsBlock)
{
    // The used types take 1024 + 2048 + 512 bytes and the five unused ones between them 5 * 64 =
    // 320. That makes 3904 bytes, which rounds up to a block of one page.
    const lif_qstate_s a = programmed(65, ETH_TYPES);
    const lif_qstate_s b = programmed(66, ETH_TYPES);
    EXPECT_EQ(a.allocation_size % 4096, 0u);
    EXPECT_TRUE(a.hbm_address + a.allocation_size <= b.hbm_address ||
                b.hbm_address + b.allocation_size <= a.hbm_address);

    std::vector<std::pair<int64_t, uint64_t>> states;    // address, size
    for (const qtype_s &t : ETH_TYPES) {
        const uint64_t state_size = 32ull << t.size;
        const uint32_t queues = 1u << t.entries;
        const int64_t first = lm_->get_lif_qstate_addr(65, t.type, 0);
        for (uint32_t q = 0; q < queues; q++) {
            const int64_t addr = lm_->get_lif_qstate_addr(65, t.type, q);
            EXPECT_EQ(addr, first + int64_t(q * state_size));
            states.push_back({addr, state_size});
        }
        // Valid queue ids end at queues - 1, so this one is the first past the end. It must be
        // refused rather than run into the next type's states.
        EXPECT_LT(lm_->get_lif_qstate_addr(65, t.type, queues), 0) << "type " << int(t.type);
    }
    // Once sorted by address, comparing neighbours is enough to show that no two states overlap,
    // across types as well as within one.
    std::sort(states.begin(), states.end());
    EXPECT_GE(uint64_t(states.front().first), a.hbm_address);
    EXPECT_LE(states.back().first + states.back().second, a.hbm_address + a.allocation_size);
    for (size_t i = 1; i < states.size(); i++) {
        EXPECT_LE(states[i - 1].first + int64_t(states[i - 1].second), states[i].first);
    }
}

TEST_F(LifMgrTest, AQueueWithoutStateHasANegativeAddress)
{
    programmed(65, ETH_TYPES);
    const struct {
        uint32_t lif, type, qid;
    } none[] = {
        {65, 2, 0},    // a type the LIF does not use
        {65, 8, 0},    // no such type
        {65, 0, 16},   // past the type's queues
        {67, 0, 0},    // a LIF without a map
    };
    for (const auto &n : none) {
        const int64_t addr = lm_->get_lif_qstate_addr(n.lif, n.type, n.qid);
        EXPECT_LT(addr, 0) << n.lif << " " << n.type << " " << n.qid;
        EXPECT_FALSE(lif_qstate_addr_valid(addr));
    }
    // Zero is invalid too, not just negative values, so a caller can test an address with this one
    // function.
    EXPECT_FALSE(lif_qstate_addr_valid(0));
    EXPECT_TRUE(lif_qstate_addr_valid(lm_->get_lif_qstate_addr(65, 0, 0)));
}

TEST_F(LifMgrTest, AMapThatCannotBePlacedIsRefusedAndLeavesNothing)
{
    // Codes within the limits whose block exceeds the region give OOB, while codes beyond the
    // limits give INVALID_ARG. With size code 7 a state has 4096 bytes, so 2^24 of them are 64 GiB
    // and 2^9 are 2 MiB, against a region of 1 MiB.
    const struct {
        const char *what;
        std::vector<qtype_s> types;
        sdk::sdk_ret_t expected;
    } cases[] = {
        {"64 GiB for one type", {{0, 24, 7}}, sdk::SDK_RET_OOB},
        {"twice the region", {{0, 9, 7}}, sdk::SDK_RET_OOB},
        {"size code 8", {{0, 1, 8}}, sdk::SDK_RET_INVALID_ARG},
        {"2^25 queues", {{0, 25, 1}}, sdk::SDK_RET_INVALID_ARG},
    };
    for (const auto &c : cases) {
        lif_qstate_s map = map_of(65, c.types);
        EXPECT_EQ(lm_->init(&map), c.expected) << c.what;
        // A refused map must come back without an address or size, and the LIF must stay unknown,
        // or the next case could not try LIF 65 again.
        EXPECT_EQ(unpacked(map.hbm_address), 0u) << c.what;
        EXPECT_EQ(unpacked(map.allocation_size), 0u) << c.what;
        EXPECT_LT(lm_->get_lif_qstate_addr(65, 0, 0), 0) << c.what;
    }
    // The whole region fits one LIF; then it is full until that LIF goes.
    const lif_qstate_s whole = programmed(65, {{0, 8, 7}});
    // 2^8 states of 4096 bytes are exactly 1 MiB, so this fits only if the refused maps above left
    // no memory in use.
    EXPECT_EQ(unpacked(whole.allocation_size), REGION_SIZE);
    lif_qstate_s more = map_of(66, {{0, 0, 1}});
    // One state of 64 bytes still needs a page, and none is free. NO_RESOURCE differs from OOB in
    // that the same map succeeds once room is made.
    EXPECT_EQ(lm_->init(&more), sdk::SDK_RET_NO_RESOURCE);
    ASSERT_EQ(lm_->remove(65), sdk::SDK_RET_OK);
    EXPECT_EQ(lm_->init(&more), sdk::SDK_RET_OK);
}

TEST_F(LifMgrTest, AMapIsEnabledCheckedReadBackAndRemoved)
{
    const lif_qstate_s map = programmed(65, ETH_TYPES);
    EXPECT_EQ(lm_->check(65), sdk::SDK_RET_ERR);    // not enabled yet
    ASSERT_EQ(lm_->enable(65), sdk::SDK_RET_OK);
    // Injects an error into the next two calls of check; the third runs normally and finds the map
    // enabled.
    callrecord::fail_next("lif_mgr::check", sdk::SDK_RET_ERR, 2);
    EXPECT_EQ(lm_->check(65), sdk::SDK_RET_ERR);
    EXPECT_EQ(lm_->check(65), sdk::SDK_RET_ERR);
    EXPECT_EQ(lm_->check(65), sdk::SDK_RET_OK);

    lif_qstate_s read{};
    ASSERT_EQ(lm_->read_qstate_map(65, &read), sdk::SDK_RET_OK);
    EXPECT_EQ(read.enable, 1);
    // Enabling is the one change since the map was programmed. With the flag cleared, the whole
    // struct must match byte for byte, address and size included.
    read.enable = 0;
    EXPECT_EQ(memcmp(&read, &map, sizeof(map)), 0);
    // This map names the block the LIF already holds, so repeating it is harmless. The fresh one
    // has the same types but no address, and is refused while the LIF has a map.
    EXPECT_EQ(lm_->init(&read), sdk::SDK_RET_OK);    // the same map again
    lif_qstate_s fresh = map_of(65, ETH_TYPES);
    EXPECT_EQ(lm_->init(&fresh), sdk::SDK_RET_ENTRY_EXISTS);

    ASSERT_EQ(lm_->remove(65), sdk::SDK_RET_OK);
    EXPECT_EQ(lm_->read_qstate_map(65, &read), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_LT(lm_->get_lif_qstate_addr(65, 0, 0), 0);
    // Each call is made once while the array is built, after the LIF has been removed.
    const struct {
        const char *what;
        sdk::sdk_ret_t ret;
    } absent[] = {
        {"enable", lm_->enable(65)},
        {"check", lm_->check(65)},
        {"remove", lm_->remove(65)},
    };
    for (const auto &a : absent) {
        EXPECT_EQ(a.ret, sdk::SDK_RET_ENTRY_NOT_FOUND) << a.what;
    }
    // The map refused above is accepted unchanged now that the LIF is gone.
    EXPECT_EQ(lm_->init(&fresh), sdk::SDK_RET_OK);
}

TEST_F(LifMgrTest, AMapThatBringsItsMemoryKeepsItWhenItFits)
{
    const lif_qstate_s before = programmed(65, ETH_TYPES);
    // Admin queue 2 lies behind the other types and the gaps, so its address changes if either the
    // base or the layout does.
    const int64_t admin = lm_->get_lif_qstate_addr(65, 7, 2);
    // The next instance's manager knows nothing of the LIF.
    lif_mgr::destroy(lm_);
    // The card is not reset here, so the earlier map is still on the chip. TearDown destroys this
    // second manager through lm_.
    lm_ = lif_mgr::factory(NUM_LIFS, mp_, "rarevaqstate_map");

    lif_qstate_s kept = map_of(65, ETH_TYPES);
    // A map that comes with an address asks init to keep that block instead of choosing one.
    kept.hbm_address = before.hbm_address;
    kept.allocation_size = before.allocation_size;
    ASSERT_EQ(lm_->init(&kept), sdk::SDK_RET_OK);
    EXPECT_EQ(lm_->get_lif_qstate_addr(65, 7, 2), admin);

    // A supplied block must be free, large enough and wholly inside the region, and each row
    // breaks one of these rules. The map needs 3904 bytes, so 2048 are too few; the last row
    // starts on the region's final page but is two pages long.
    const struct {
        const char *what;
        uint64_t base;
        uint32_t size;
    } refused[] = {
        {"over the kept LIF's states", before.hbm_address, before.allocation_size},
        {"too small for the map", before.hbm_address + before.allocation_size, 2048},
        {"outside the region", region_ + REGION_SIZE, before.allocation_size},
        {"running past the region", region_ + REGION_SIZE - 4096, 2 * 4096},
    };
    for (const auto &r : refused) {
        lif_qstate_s other = map_of(66, ETH_TYPES);
        other.hbm_address = r.base;
        other.allocation_size = r.size;
        EXPECT_EQ(lm_->init(&other), sdk::SDK_RET_OOB) << r.what;
        EXPECT_LT(lm_->get_lif_qstate_addr(66, 0, 0), 0) << r.what;
    }
    // A new map is placed beside the kept one.
    const lif_qstate_s placed = programmed(66, ETH_TYPES);
    // The kept block was the first one placed in an empty region, so a new one has to lie above
    // it. Had init not marked the kept block as in use, both LIFs would get the same page.
    EXPECT_GE(unpacked(placed.hbm_address), kept.hbm_address + kept.allocation_size);
}

// The chip's map entry of a LIF.
sdk::asic::lif_qstate_map_s
chip_map (uint32_t lif)
{
    // Reads the entry through the card's registers and not through the manager, so that what the
    // manager believes can be compared with what the chip holds.
    uint32_t w[sdk::asic::LIF_QSTATE_MAP_WORDS] = {};
    EXPECT_EQ(sdk::lib::pal_reg_rd32w(sdk::asic::lif_qstate_map_addr(lif), w, 8),
              sdk::lib::PAL_RET_OK);
    return sdk::asic::lif_qstate_map_decode(w);
}

TEST_F(LifMgrTest, StatesLieWhereTheChipsMapSaysAndTheMapGoesWithTheLif)
{
    // In the first case 8, 4 and 2 states of 64 bytes take 512 + 256 + 128 = 896 bytes, or 0x380,
    // and type 3 starts right there without being aligned to its own 512-byte states. In the
    // second, type 7 starts at 3392 and its queue 2 lies 128 bytes further, at 3520.
    const struct {
        const char *what;
        std::vector<qtype_s> types;
        uint32_t type, qid;
        uint64_t offset;    // of that queue's state from the LIF's base
    } cases[] = {
        // Back to back: type 3's 512-byte states right after type 2's.
        {"types back to back", {{0, 3, 1}, {1, 2, 1}, {2, 1, 1}, {3, 0, 4}}, 3, 0, 0x380},
        // Types 2 to 6 unused: each takes one state of 64 bytes in the map.
        {"unused types before the last", ETH_TYPES, 7, 2, 1024 + 2048 + 5 * 64 + 2 * 64},
    };
    // Both cases use LIF 66, so the removal at the end of each pass is what lets the next one
    // program its map.
    for (const auto &c : cases) {
        const lif_qstate_s map = programmed(66, c.types);
        const auto chip = chip_map(66);
        ASSERT_TRUE(chip.valid) << c.what;
        EXPECT_EQ(chip.base, unpacked(map.hbm_address)) << c.what;
        EXPECT_EQ(lm_->get_lif_qstate_addr(66, c.type, c.qid),
                  int64_t(map.hbm_address + c.offset))
            << c.what;
        // Every queue the process knows is where the chip finds it.
        for (const qtype_s &t : c.types) {
            // The decoded entry holds bytes and counts, while the test's types hold codes, hence
            // the shifts below.
            const auto &q = chip.type[t.type];
            EXPECT_EQ(q.size, 32u << t.size) << c.what;
            EXPECT_EQ(q.count, 1u << t.entries) << c.what;
            // The last queue's address depends on the base, the state size and the count together,
            // so it shows a disagreement that queue 0 would hide.
            EXPECT_EQ(lm_->get_lif_qstate_addr(66, t.type, q.count - 1),
                      int64_t(q.base + uint64_t(q.count - 1) * q.size))
                << c.what;
            EXPECT_LE(q.base + uint64_t(q.count) * q.size, map.hbm_address + map.allocation_size)
                << c.what;
        }
        lif_qstate_s read{};
        ASSERT_EQ(lm_->read_qstate_map(66, &read), sdk::SDK_RET_OK) << c.what;
        EXPECT_EQ(memcmp(&read, &map, sizeof(map)), 0) << c.what;
        ASSERT_EQ(lm_->remove(66), sdk::SDK_RET_OK) << c.what;
        // Removal must clear the chip's entry too, or a later manager could read back the map of a
        // LIF that is gone.
        EXPECT_FALSE(chip_map(66).valid) << c.what;
        EXPECT_EQ(lm_->read_qstate_map(66, &read), sdk::SDK_RET_ENTRY_NOT_FOUND) << c.what;
    }
    EXPECT_LT(lm_->get_lif_qstate_addr(66, 2, 0), 0) << "an unused type keeps no queues";
}

TEST_F(LifMgrTest, AManagerThatKnowsNothingOfALifReadsItsMapFromTheChip)
{
    const lif_qstate_s before = programmed(65, ETH_TYPES);
    const int64_t admin = lm_->get_lif_qstate_addr(65, 7, 2);
    lif_mgr::destroy(lm_);
    lm_ = lif_mgr::factory(NUM_LIFS, mp_, "rarevaqstate_map");

    lif_qstate_s read{};
    // Nothing was programmed through this manager, so the map has to come from the card, including
    // the size of the block.
    ASSERT_EQ(lm_->read_qstate_map(65, &read), sdk::SDK_RET_OK);
    EXPECT_EQ(unpacked(read.hbm_address), before.hbm_address);
    EXPECT_EQ(unpacked(read.allocation_size), before.allocation_size);
    // The map read back names its own block, so init adopts it in place and the queue addresses
    // stay as they were.
    ASSERT_EQ(lm_->init(&read), sdk::SDK_RET_OK);
    EXPECT_EQ(lm_->get_lif_qstate_addr(65, 7, 2), admin);
    EXPECT_EQ(lm_->read_qstate_map(66, &read), sdk::SDK_RET_ENTRY_NOT_FOUND);
}

TEST_F(LifMgrTest, CallsAreLoggedWithTheirArguments)
{
    // Logging starts after SetUp, so the log holds just the two calls below.
    callrecord::log_start();
    uint32_t id = 0;
    ASSERT_EQ(lm_->alloc_id(&id, 3), sdk::SDK_RET_OK);
    // A new pool gives out id 1 first, and that LIF has no map yet, so the lookup fails and its -1
    // is logged as the result.
    lm_->get_lif_qstate_addr(id, 1, 2);
    const auto log = callrecord::calls();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].name, "lif_mgr::alloc_id");
    EXPECT_EQ(log[0].args, "count=3");
    EXPECT_EQ(log[1].name, "lif_mgr::get_lif_qstate_addr");
    EXPECT_EQ(log[1].args, "lif=1 type=1 qid=2");
    EXPECT_EQ(log[1].result, -1);
}

TEST(LifMgrFactory, NeedsLifsANameAndTheQueueStateRegion)
{
    sdk::test::temp_dir dir("lif_mgr_factory");
    const std::string path = dir.path() + "/hbm_mem.json";
    // This partition lacks the lif_qstate region, so the factory has nowhere to place blocks and
    // returns null. That is why the test does not use the fixture, whose partition has one.
    std::ofstream(path) << R"({"regions": [{"name": "devcmd", "size": "1M"}]})";
    mpartition *mp = mpartition::factory(path.c_str());
    ASSERT_NE(mp, nullptr);
    EXPECT_EQ(lif_mgr::factory(NUM_LIFS, mp, "rarevaqstate_map"), nullptr);
    EXPECT_EQ(lif_mgr::factory(NUM_LIFS, nullptr, "rarevaqstate_map"), nullptr);
    mpartition::destroy(mp);
}

}    // namespace
