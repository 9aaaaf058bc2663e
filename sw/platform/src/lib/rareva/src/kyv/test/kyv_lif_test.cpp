// The pass-through LIF's programming helpers, its database record and its
// adaptive interrupt coalescing.
#include "chipsim/chipsim.hpp"
#include "irq/intr.hpp"
#include "kyv_fixture.hpp"
#include "sdk/lib/p4/p4_global.hpp"

namespace devemu_test {
namespace {

TEST_F(KyvTest, TheIndirectionTableRepeatsItsEntriesAndClearsOnlyItsLif)
{
    // Recording starts before the two tables are written, so the loop below sees the calls made
    // for both.
    chipsim::log_start();
    const uint8_t table[] = {0, 1, 2, 3};
    kyv_program_rss_indir_table(5, table, 4, 4);
    kyv_program_rss_indir_table(6, table, 4, 4);
    size_t invalidations = 0;
    for (const auto &c : chipsim::calls()) {
        if (c.call == chipsim::call_e::P4PLUS_INVALIDATE_CACHE) {
            // One invalidation is expected for each table written, covering the LIF's whole table:
            // 128 slots of 2 bytes make 256.
            EXPECT_EQ(c.length, 256u);
            EXPECT_EQ(c.mode, 1u);
            invalidations++;
        }
    }
    EXPECT_EQ(invalidations, 2u);
    const auto lif5 = mem(kyv_rss_indir_lif_addr(5), 256);
    // A slot is the byte 0xFF followed by the queue number. The four entries repeat along the
    // table: slot 6, for example, holds 6 % 4 = 2 in byte 13.
    for (size_t i = 0; i < 128; i++) {
        EXPECT_EQ(lif5[2 * i], 0xFF);
        EXPECT_EQ(lif5[2 * i + 1], i % 4) << i;
    }
    kyv_clear_rss_indir_table(5);
    EXPECT_EQ(mem(kyv_rss_indir_lif_addr(5), 256), std::vector<uint8_t>(256));
    // Both LIFs were given the same table, so the copy of LIF 5 taken before the clearing also
    // tells what LIF 6 must still hold.
    EXPECT_EQ(mem(kyv_rss_indir_lif_addr(6), 256), lif5);
    // The table lies on the first 512 KiB boundary above its region.
    const uint64_t region = sdk::asic::asic_get_mem_addr("kyv_pkt_rx_rss_indir");
    // A region that is already aligned moves up by a full 512 KiB as well: 0x100000 and 0x110000
    // both give 0x180000.
    EXPECT_EQ(kyv_rss_indir_lif_addr(0), (region + 0x80000) & ~0x7FFFFull);
}

TEST_F(KyvTest, TheRssParametersCarryTheKeyReversed)
{
    // Each key byte equals its own position, which makes the order visible after programming.
    uint8_t key[40];
    for (uint8_t i = 0; i < 40; i++) {
        key[i] = i;
    }
    kyv_program_rss_param(9, 0x15, key, 40);
    // The entry is 42 bytes: two leading bytes, the second of which is the hash type, and then the
    // 40 key bytes. With the key reversed, byte 2 holds key[39] = 39 and byte 41 holds key[0] = 0.
    uint8_t data[42] = {};
    ASSERT_EQ(p4pd_global_entry_read(138, 9, nullptr, nullptr, data, nullptr, false), P4PD_SUCCESS);
    EXPECT_EQ(data[0], 0);
    EXPECT_EQ(data[1], 0x15);
    EXPECT_EQ(data[2], 39);
    EXPECT_EQ(data[41], 0);
}

TEST_F(KyvTest, HostHashTypesFoldTheirTwoBytes)
{
    // The second byte is folded onto the first, so 0x0100 counts as 0x01 and 0x8001 becomes 0x80
    // with 0x01, or 0x81. Bits above the lower 16 are dropped, which turns 0x10000 into 0.
    EXPECT_EQ(KyvLif::RssTypeFromHost(0x0100), KyvLif::RssTypeFromHost(0x0001));
    EXPECT_EQ(KyvLif::RssTypeFromHost(0x8001), 0x81);
    EXPECT_EQ(KyvLif::RssTypeFromHost(0x10000), 0);
}

TEST_F(KyvTest, CoalescingTimesBecomeTicksOfTheTimersResolution)
{
    // With the pair 1 and 1, a time equals its number of ticks, so 50 must come back as 50.
    ASSERT_EQ(intr_coal_set_params(1, 1), 0);
    kyv_set_intr_state(3, 1, 0, 50);
    intr_state_t st{};
    ASSERT_EQ(intr_state_get(3, &st), 0);
    EXPECT_EQ(st.coal_init, 50u);
    EXPECT_TRUE(st.flags & INTR_STATE_MASKED);
    EXPECT_TRUE(st.flags & INTR_STATE_MASK_ON_ASSERT);
    kyv_set_intr_coal(3, 0);
    ASSERT_EQ(intr_state_get(3, &st), 0);
    EXPECT_EQ(st.coal_init, 0u);
    // The resolution read first stays.
    ASSERT_EQ(intr_coal_set_params(2, 3), 0);
    kyv_set_intr_coal(3, 30);
    ASSERT_EQ(intr_state_get(3, &st), 0);
    // Had the new pair 2 and 3 been used, 30 would have been scaled to 20 or 45. The remembered
    // resolution is process-wide, which is why TearDown() resets it.
    EXPECT_EQ(st.coal_init, 30u);
}

// A clock the test sets by hand. The state is static because coal_clock is given a plain function,
// which has no object to read the time from.
struct fake_clock {
    static inline struct timeval now = {};
    static void read(struct timeval *tv) { *tv = now; }
};

TEST_F(KyvTest, CoalescingFollowsThePacketRateAtMostOnceASecond)
{
    bring_up(kyv_pf("eth1", 1));
    ASSERT_EQ(intr_coal_set_params(1, 1), 0);
    KyvLif::coal_clock = fake_clock::read;
    // The clock is in place before VF_INIT, so a time taken there is exactly one second before the
    // first step.
    fake_clock::now = {100, 0};
    ASSERT_EQ(vf_init(vf_desc{}), VORTA_RC_SUCCESS);
    KyvLif &l = lif();
    // The counts are running totals, so the rate is the growth since the last accepted step. From
    // the first to the third step queue 2 grows by 750000 - 600000 = 150000 in one second, which
    // gives 40, and queue 1 by nothing, which gives 0. The early step in between must leave the
    // earlier totals and time as they are, or the third step would be measured from 900000.
    const struct {
        struct timeval at;
        uint64_t counts[4];
        uint8_t coal[4];
    } steps[] = {
        {{101, 0}, {30000, 100000, 600000, 0}, {0, 20, 125, 0}},
        // 994 ms later: too early.
        {{101, 994000}, {900000, 900000, 900000, 900000}, {0, 20, 125, 0}},
        {{102, 0}, {60000, 100000, 750000, 900000}, {0, 0, 40, 125}},
    };
    for (const auto &s : steps) {
        fake_clock::now = s.at;
        l.KyvUpdateIntrCoalParams(s.counts);
        for (uint32_t i = 0; i < 4; i++) {
            EXPECT_EQ(l.intr_coal[i], s.coal[i]) << s.at.tv_sec << "." << s.at.tv_usec << " " << i;
            intr_state_t st{};
            // Interrupt i of the LIF is its base plus i. The hardware value equals the coalescing
            // time because the resolution was set to 1 and 1.
            ASSERT_EQ(intr_state_get(l.res->intr_base + i, &st), 0);
            EXPECT_EQ(st.coal_init, s.coal[i]);
        }
    }
    // The clock is a static member and would otherwise stay faked for the tests that follow.
    KyvLif::coal_clock = [](struct timeval *tv) { gettimeofday(tv, nullptr); };
    intr_coal_set_params(2, 3);
}

// Sends log lines to stderr for the death test at the end, since that is the output EXPECT_DEATH
// searches for its pattern.
void
log_to_stderr (void)
{
    utils::syslog_sink::set_writer([](const std::string &, int, const std::string &text) {
        fprintf(stderr, "%s\n", text.c_str());
    });
}

// Reads the database straight from device memory instead of through the code under test, so a
// wrong address or layout shows up. Bring devices up first; the header address is set in the
// course of that.
class KyvDbTest : public KyvTest {
protected:
    KyvLif &lif_of(const std::string &name) { return *kyv(name)->Lif(); }
    uint64_t header() { return kyv_persistent_header_addr; }
    kyv_db_header_s read_header()
    {
        kyv_db_header_s h;
        sdk::lib::pal_mem_rd(header(), reinterpret_cast<uint8_t *>(&h), sizeof(h), 0);
        return h;
    }
    kyv_db_record_s record(uint32_t entry, uint32_t vf)
    {
        kyv_db_record_s r;
        // Behind the 64-byte header each PF entry takes 8192 bytes, room for 128 records of 64.
        // Entry 1, VF 3 therefore lies at 64 + 8192 + 192 = 8448.
        sdk::lib::pal_mem_rd(header() + 64 + 8192 * entry + 64 * vf, reinterpret_cast<uint8_t *>(&r),
                             sizeof(r), 0);
        return r;
    }
};

TEST_F(KyvDbTest, EachVfHasARecordUnderItsPfsEntry)
{
    bring_up(kyv_pf("eth1", 2));
    EXPECT_EQ(header(), sdk::asic::asic_get_mem_addr("kyv_tx_region") + KYV_DB_OFFSET);
    kyv_db_header_s h = read_header();
    EXPECT_EQ(h.magic, KYV_DB_MAGIC);
    EXPECT_EQ(h.pf_entries_used, 1);
    // The entry is found by the PF's LIF id; 0xFFFF marks an entry that is not in use.
    EXPECT_EQ(h.pf_lif[0], pf_hw_lif());
    EXPECT_EQ(h.pf_lif[1], 0xFFFF);
    EXPECT_EQ(h.area_offset[7], 64u + 8192 * 7);
    for (uint16_t vf = 0; vf < 2; vf++) {
        kyv_db_record_s r = record(0, vf);
        EXPECT_EQ(r.vf_index, vf);
        EXPECT_EQ(r.hw_lif, lif(vf).HwLifId());
        EXPECT_EQ(r.resource_id, lif(vf).kyv_resource_id);
        EXPECT_EQ(r.lif_state, LIF_STATE_CREATED);
        // The record keeps the address in units of 64 bytes, so shifting left by 6 must give back
        // the LIF's full address.
        EXPECT_EQ(uint64_t(r.tx_cq_state_base) << 6, lif(vf).kyv_tx_cq_state_base);
    }
    EXPECT_EQ(record(0, 2).pf_lif, 0xFFFF);    // never written

    ASSERT_EQ(vf_init(vf_desc{}, 1), VORTA_RC_SUCCESS);
    kyv_db_record_s r = record(0, 1);
    // VF_INIT rewrites the record: the state moves from created to down, and the active queue and
    // interrupt counts are filled in.
    EXPECT_EQ(r.lif_state, LIF_STATE_DOWN);
    EXPECT_EQ(r.num_active_txq, 2);
    EXPECT_EQ(r.num_intrs, 4);
    EXPECT_EQ(r.dma_status_iova, 0x51000u);
}

// Two PF entries hold records; a third PF's VFs and VF indexes of 128 or
// more have none.
TEST_F(KyvDbTest, OnlyTwoPfsAndTheFirst128VfsAreRecorded)
{
    std::string entries;
    for (const char *pf : {"eth1", "eth2", "eth3"}) {
        entries += (entries.empty() ? "" : ",") + kyv_pf(pf, 1);
    }
    bring_up(entries);
    kyv_db_header_s h = read_header();
    // The third PF still comes up, but it takes no entry, and its slot in the header stays 0xFFFF.
    EXPECT_EQ(h.pf_entries_used, 2);
    EXPECT_EQ(h.pf_lif[0], eth("eth1")->GetLifByIndex(0)->hal_lif_info.lif_id);
    EXPECT_EQ(h.pf_lif[1], eth("eth2")->GetLifByIndex(0)->hal_lif_info.lif_id);
    EXPECT_EQ(h.pf_lif[2], 0xFFFF);

    kyv_db_record_s rec = {};
    rec.pf_lif = h.pf_lif[0];
    // 128 is the first index that does not fit. Without a bound its address would be 64 + 64 * 128
    // = 8256, the same as 64 + 8192 for VF 0 of the next entry.
    rec.vf_index = 128;
    rec.hw_lif = 0x1234;
    kyv_db_write_record(rec);
    for (uint32_t entry = 0; entry < 2; entry++) {
        // Starts at 1 because VF 0 of both entries holds a real record, checked separately below.
        for (uint32_t vf = 1; vf < 128; vf++) {
            ASSERT_EQ(record(entry, vf).pf_lif, 0xFFFF) << entry << " " << vf;
        }
    }
    // VF 128 of the first entry would have landed on the second entry's VF 0.
    EXPECT_EQ(record(0, 0).pf_lif, h.pf_lif[0]);
    EXPECT_EQ(record(1, 0).pf_lif, h.pf_lif[1]);
    // The marker 0x1234 from the rejected record would show here if it had been written.
    EXPECT_EQ(record(1, 0).hw_lif, lif_of("eth2_kyv_0").HwLifId());
}

// The bundled host profile's second PF has two pass-through VFs.
TEST_F(KyvDbTest, TheBundledProfileMakesTwoPassThroughVfsWithRecords)
{
    // Loads the profile without bring_up(), so no device API is connected. The records must exist
    // even so, which shows that they are first written when the devices are made.
    ASSERT_EQ(dm_->LoadHostDevProfile(std::string(CONF_DIR) + "/vamir/halde/device.json", ""),
              sdk::SDK_RET_OK);
    EXPECT_EQ(dm_->GetDevice("eth1_vf_0"), nullptr);
    ASSERT_NE(kyv("eth1_kyv_0"), nullptr);
    ASSERT_NE(kyv("eth1_kyv_1"), nullptr);
    EXPECT_NE(kyv("eth1_kyv_0")->LifBase(), kyv("eth1_kyv_1")->LifBase());
    EXPECT_NE(kyv("eth1_kyv_0")->IntrBase(), kyv("eth1_kyv_1")->IntrBase());
    EXPECT_NE(dm_->GetDevice("eth0_vf_1"), nullptr);
    const kyv_db_header_s h = read_header();
    EXPECT_EQ(h.magic, KYV_DB_MAGIC);
    EXPECT_EQ(h.pf_lif[0], eth("eth1")->GetLifByIndex(0)->hal_lif_info.lif_id);
    for (uint16_t vf = 0; vf < 2; vf++) {
        EXPECT_EQ(record(0, vf).hw_lif, lif(vf).HwLifId());
        EXPECT_EQ(record(0, vf).lif_state, LIF_STATE_CREATING);    // no device API yet
    }
}

TEST_F(KyvDbTest, AHeaderWithoutItsMagicEndsTheProcess)
{
    bring_up(kyv_pf("eth1", 1));
    const uint64_t zero = 0;
    // Overwrites the start of the header after bring_up() has written it. This happens in the
    // parent, before the child process of the death test is started, so the child finds the
    // damaged header.
    sdk::lib::pal_mem_wr(header(), reinterpret_cast<const uint8_t *>(&zero), sizeof(zero), 0);
    // The extra parentheses make the two calls a single macro argument, and the comma operator
    // runs the log redirection first.
    EXPECT_DEATH((log_to_stderr(), lif().UpdateLifPersistentDB()), "has lost its magic number");
}

}    // namespace
}    // namespace devemu_test
