/*
 * Drives the ring and key slot calls against a simulated card and checks both their results and
 * what they leave behind. The fixture gives each test a freshly reset card, a partition map and an
 * engine with no slot taken and no ring known. Clearing the engine halfway through a test plays
 * the part of a process restart, since that drops the process's state but leaves card memory
 * alone. The key tests look into a slot through the test-only view and check the logged arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "sdk/asic/pd/tuvel.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/mpartition.hpp"

using namespace sdk::asic::pd;
using sdk::platform::utils::mpartition;

namespace {

class tuvel_engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        cardsim::card *c = cardsim::card::instance();
        ASSERT_NE(c, nullptr);
        std::string err;
        ASSERT_TRUE(c->reset(err)) << err;
        mp_ = mpartition::factory(CONF_DIR "/vamir/8g/hbm_mem.json");
        ASSERT_NE(mp_, nullptr);
        tuvel_test::reset();
    }
    void TearDown() override
    {
        // The engine is one static object for the whole process, so what a test took would
        // otherwise outlive its fixture.
        tuvel_test::reset();
        callrecord::reset();
        mpartition::destroy(mp_);
    }

    static uint16_t read16(uint64_t addr)
    {
        uint16_t v = 0;
        sdk::lib::pal_mem_rd(addr, reinterpret_cast<uint8_t *>(&v), sizeof(v), 0);
        return v;
    }

    mpartition *mp_ = nullptr;
};

TEST_F(tuvel_engine, ring_indexes_live_in_card_memory_and_survive_for_a_restore)
{
    tuvel_ring_info_s info{};
    ASSERT_EQ(asicpd_tuvel_alloc_ring(3, 0x1000, 1024, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(info.ring_base, 0x1000u);
    EXPECT_EQ(info.ring_size, 1024u);
    uint64_t region = mp_->start_addr(TUVEL_RING_IDX_REGION);
    // Ring 3 owns the third record, bytes 128 to 191 of the region, so both index addresses must
    // fall in that range.
    EXPECT_GE(info.pi_addr, region + 2 * TUVEL_RING_RECORD_SIZE);
    EXPECT_LT(info.ci_addr, region + 3 * TUVEL_RING_RECORD_SIZE);
    uint16_t pi = 7;
    sdk::lib::pal_mem_wr(info.pi_addr, reinterpret_cast<uint8_t *>(&pi), sizeof(pi), 0);

    // A new process knows only what the card holds.
    tuvel_test::reset();
    EXPECT_EQ(asicpd_tuvel_ring_info(3, &info), sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(asicpd_tuvel_restore_ring(4), sdk::SDK_RET_ENTRY_NOT_FOUND);
    ASSERT_EQ(asicpd_tuvel_restore_ring(3), sdk::SDK_RET_OK);
    ASSERT_EQ(asicpd_tuvel_ring_info(3, &info), sdk::SDK_RET_OK);
    // The 7 survives because restore only reads the record; setting the ring up again would have
    // put both indexes back to 0.
    EXPECT_EQ(read16(info.pi_addr), 7u);
    EXPECT_EQ(read16(info.ci_addr), 0u);
}

TEST_F(tuvel_engine, refuses_rings_it_does_not_have)
{
    tuvel_ring_info_s info{};
    for (uint32_t type : {0u, 33u}) {
        EXPECT_EQ(asicpd_tuvel_alloc_ring(type, 0x1000, 8, &info), sdk::SDK_RET_INVALID_ARG) << type;
    }
    EXPECT_EQ(asicpd_tuvel_alloc_ring(1, 0, 8, &info), sdk::SDK_RET_INVALID_ARG);
    EXPECT_EQ(asicpd_tuvel_alloc_ring(1, 0x1000, 0, &info), sdk::SDK_RET_INVALID_ARG);
}

TEST_F(tuvel_engine, key_slots_come_in_consecutive_runs)
{
    uint32_t a = 0, b = 0;
    ASSERT_EQ(asicpd_tuvel_sym_alloc_key(16, &a), sdk::SDK_RET_OK);
    ASSERT_EQ(asicpd_tuvel_sym_alloc_key(4, &b), sdk::SDK_RET_OK);
    EXPECT_EQ(b, a + 16);
    // Slot a + 15 ends the first run and a + 16 starts the second, so both slots asked for are
    // taken.
    EXPECT_EQ(asicpd_tuvel_sym_reserve_key(a + 15, 2), sdk::SDK_RET_ENTRY_EXISTS);
    ASSERT_EQ(asicpd_tuvel_sym_free_key(a, 16), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_tuvel_sym_reserve_key(a, 16), sdk::SDK_RET_OK);
    uint32_t all;
    // The count itself is within range, but 20 slots are taken by now, so no run of 4096 can be
    // found.
    EXPECT_EQ(asicpd_tuvel_sym_alloc_key(TUVEL_KEY_SLOTS, &all), sdk::SDK_RET_NO_RESOURCE);
}

TEST_F(tuvel_engine, a_loaded_key_is_kept_for_tests_wiped_at_free_and_never_logged)
{
    uint32_t slot;
    ASSERT_EQ(asicpd_tuvel_sym_alloc_key(1, &slot), sdk::SDK_RET_OK);
    const std::vector<uint8_t> key = {0xfe, 0xff, 0xe9, 0x92, 0x86, 0x65, 0x73, 0x1c,
                                      0x6d, 0x6a, 0x8f, 0x94, 0x67, 0x30, 0x83, 0x08};
    callrecord::log_start();
    ASSERT_EQ(asicpd_tuvel_setup_key(slot, 0, key.data(), key.size()), sdk::SDK_RET_OK);
    EXPECT_EQ(asicpd_tuvel_setup_key(slot + 1, 0, key.data(), key.size()),
              sdk::SDK_RET_INVALID_ARG);    // not taken
    tuvel_test::key_slot_s s = tuvel_test::key_slot(slot);
    EXPECT_TRUE(s.loaded);
    EXPECT_EQ(s.key, key);
    auto calls = callrecord::calls("asicpd_tuvel_setup_key");
    // The refused call is logged too, hence two entries.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].args, std::to_string(slot) + " 0 16");

    ASSERT_EQ(asicpd_tuvel_sym_free_key(slot, 1), sdk::SDK_RET_OK);
    s = tuvel_test::key_slot(slot);
    EXPECT_FALSE(s.taken);
    EXPECT_TRUE(s.key.empty());
}

}    // namespace
