// A host's writes to a function's doorbell pages reach its LIFs' queue
// states through the queue-state map in the chip's registers; what the
// page cannot take writes nothing and is logged.
#include <gtest/gtest.h>

#include <cstring>

#include "cardsim/card.hpp"
#include "device_models.hpp"
#include "doorbell/db_regs.hpp"
#include "doorbell/db_sched.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"

namespace {

using namespace device_models;

// Page 0 of the PF's doorbell BAR rings LIF 65 and page 1 rings the LIF after it, so the tests
// keep one table of queue states for each.
constexpr uint16_t k_lifb = 65;
constexpr uint64_t k_states = sdk::platform::HBM_BASE_ADDR + 0x100000;    // LIF 65's
constexpr uint64_t k_states_next = k_states + 0x1000;                     // LIF 66's

// Both LIFs: 4 receive and 4 transmit queues of 64 bytes, one admin queue
// of 128.
void
map_lif (uint16_t lif, uint64_t base)
{
    // Both arrays are indexed by queue type. The entry count is a power of two, so 2 gives 4
    // queues; size code 1 is 64 bytes and 2 is 128. Types 3 to 7 stay at size 0 and have no
    // queues. The queues lie packed in type order: receive at +0, transmit at +256, admin at +512,
    // ending at +640.
    const uint8_t entries[8] = {2, 2, 0}, size[8] = {1, 1, 2};
    uint32_t w[8];
    ASSERT_TRUE(sdk::asic::lif_qstate_map_encode(base, entries, size, w));
    ASSERT_EQ(sdk::lib::pal_reg_wr32w(sdk::asic::lif_qstate_map_addr(lif), w, 8),
              sdk::lib::PAL_RET_OK);
}

uint16_t
p_index (uint64_t qstate)
{
    // The producer index is the 16-bit field at byte 8 of a queue state.
    uint16_t v = 0;
    sdk::lib::pal_mem_rd(qstate + 8, reinterpret_cast<uint8_t *>(&v), sizeof(v), 0);
    return v;
}

uint64_t
error_entry (uint32_t i)
{
    // Log entries are 8 bytes each and are read straight from the card image, not through the
    // doorbell code under test.
    uint64_t e = 0;
    memcpy(&e, cardsim::card::instance()->phys(doorbell::DB_ERR_LOG_BASE + 8 * i, 8), 8);
    return e;
}

class DoorbellPages : public DeviceModels {
protected:
    void SetUp() override
    {
        // The reset comes first because the tests expect exact values from the start: a host
        // doorbell count of 4, an empty first log entry, and indexes of 0.
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        DeviceModels::SetUp();
        auto eth = sample_device_record(PCIEHDEVICE_ETH, "eth0", k_regs, 0);
        // Two LIFs give the PF two doorbell pages, which is what lets page 1 reach LIF 66.
        eth.pfres.lifc = 2;
        ASSERT_EQ(pciehdev_add(pciehdevice_new(&eth)), 0);
        ASSERT_EQ(pciehdev_finalize(0), 0);
        enable_pf_and_vfs();
        map_lif(k_lifb, k_states);
        map_lif(k_lifb + 1, k_states_next);
    }

    // The host's 64-bit doorbell write.
    static int ring(uint32_t page, uint8_t type, uint8_t code, uint64_t data)
    {
        // The address carries page, update code and queue type, while the queue number travels in
        // the data. Page 0, code 7, type 5 is 0x1c0 | 0x28 = offset 0x1e8.
        const uint64_t offset = uint64_t(page) * 4096 | uint64_t(code) << 6 | uint64_t(type) << 3;
        return pciehw_memwr(0, k_bar2 + offset, 8, data);
    }
};

TEST_F(DoorbellPages, AWriteSetsTheProducerIndexOfItsQueueAndSchedulesIt)
{
    // The data holds the queue number from bit 24 up and the index in its low 16 bits. For
    // transmit queue 3 the state lies at 256 + 3 * 64 = 448 bytes into the LIF's table.
    const struct {
        const char *what;
        uint32_t page;
        uint8_t type, code;
        uint64_t data;
        uint16_t lif;
        uint32_t qid;
        uint64_t qstate;
        uint16_t expected;
    } cases[] = {
        {"admin queue", 0, 2, 0, 5, k_lifb, 0, k_states + 512, 5},
        {"transmit queue 3", 0, 1, 0, 3ull << 24 | 0x1234, k_lifb, 3, k_states + 256 + 3 * 64,
         0x1234},
        {"page 1 is the next LIF", 1, 0, 0, 1ull << 24 | 7, k_lifb + 1, 1, k_states_next + 64, 7},
        {"code 1 only schedules", 0, 0, 1, 2ull << 24 | 9, k_lifb, 2, k_states + 2 * 64, 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(ring(c.page, c.type, c.code, c.data), 0) << c.what;
        EXPECT_EQ(p_index(c.qstate), c.expected) << c.what;
        EXPECT_TRUE(doorbell::db_sched_get(c.lif, c.type, c.qid)) << c.what;
    }
    // The doorbell that only schedules is counted too, so four writes give 4.
    EXPECT_EQ(sdk::lib::pal_reg_rd32(doorbell::DB_HOST_COUNT), 4u);
    EXPECT_EQ(error_entry(0) & doorbell::DB_ERR_VLD, 0u);
}

TEST_F(DoorbellPages, WhatThePageCannotTakeWritesNothingAndFillsTheErrorLog)
{
    // A type without queues refuses even queue 0. The last case breaks two rules at once and must
    // set both flags in a single entry.
    const struct {
        const char *what;
        uint32_t page;
        uint8_t type, code;
        uint32_t qid;
        uint64_t flags;
    } cases[] = {
        {"transmit queue 9 of 4", 0, 1, 0, 9, doorbell::DB_ERR_QID_OVFLOW},
        {"a type without queues", 0, 5, 0, 0, doorbell::DB_ERR_QID_OVFLOW},
        {"code 7", 0, 0, 7, 0, doorbell::DB_ERR_UPD},
        {"code 7, type 5, qid 9", 0, 5, 7, 9, doorbell::DB_ERR_UPD | doorbell::DB_ERR_QID_OVFLOW},
    };
    uint32_t i = 0;
    for (const auto &c : cases) {
        // The host's write itself succeeds even when the doorbell is refused; the refusal shows
        // only in the log.
        ASSERT_EQ(ring(c.page, c.type, c.code, uint64_t(c.qid) << 24 | 5), 0) << c.what;
        const uint64_t e = error_entry(i++);
        // An entry holds a set bit 0, the queue number in bits 1 to 32, the LIF and type in bits
        // 33 to 48, and the flags from bit 59 up. For LIF 65 and type 1 the middle field is 65 <<
        // 3 | 1 = 521.
        EXPECT_EQ(e & 1, 1u) << c.what;
        EXPECT_EQ(e >> 1 & 0xffffffff, c.qid) << c.what;
        EXPECT_EQ(e >> 33 & 0xffff, uint64_t(k_lifb) << 3 | c.type) << c.what;
        EXPECT_EQ(e >> 49 & 0x1ff, 1u) << c.what;
        EXPECT_EQ(e & (0x1full << 59), c.flags) << c.what;
        EXPECT_FALSE(doorbell::db_sched_get(k_lifb, c.type, c.qid)) << c.what;
    }
    // Steps over all 640 bytes of LIF 65's states; an index of 5 here would mean that a refused
    // write got through.
    for (uint64_t at = k_states; at < k_states + 640; at += 64) {
        EXPECT_EQ(p_index(at), 0u) << std::hex << at;
    }
    // A LIF without a map: the page of a LIF whose entry is cleared.
    const uint32_t cleared[8] = {};
    ASSERT_EQ(sdk::lib::pal_reg_wr32w(sdk::asic::lif_qstate_map_addr(k_lifb + 1), cleared, 8),
              sdk::lib::PAL_RET_OK);
    ASSERT_EQ(ring(1, 0, 0, 5), 0);
    EXPECT_EQ(error_entry(i) & (0x1full << 59), doorbell::DB_ERR_NO_LIF);
    // The log wraps after its sixteen entries.
    for (i++; i < doorbell::DB_ERR_LOG_ENTRIES + 1; i++) {
        // Entries 0 to 4 are taken by now, so these twelve writes fill 5 to 15 and then come round
        // to entry 0.
        ASSERT_EQ(ring(0, 1, 0, 9ull << 24), 0);
    }
    EXPECT_EQ(error_entry(0) & (0x1full << 59), doorbell::DB_ERR_QID_OVFLOW);
    EXPECT_EQ(error_entry(1) & (0x1full << 59), doorbell::DB_ERR_QID_OVFLOW);
}

}    // namespace
