// KYV_CMD_VF_INIT: its checks, the queue states it writes, and what a
// refused one leaves behind.
#include <functional>
#include <map>

#include "chipsim/chipsim.hpp"
#include "irq/intr.hpp"
#include "kyv_fixture.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace devemu_test {
namespace {

// Each case starts with the PF up and its VF not yet initialised, and sends its own VF_INIT built
// from a vf_desc. The helpers build the expected 64-byte queue states from named bytes, so that a
// comparison also proves the unnamed bytes to be zero.
class KyvVfInitTest : public KyvTest {
protected:
    void SetUp() override
    {
        KyvTest::SetUp();
        bring_up(kyv_pf("eth1", 2));
    }
    // A negative result means the label was not found. The expectation then names the label, where
    // the 0 returned would only show up as a wrong first byte in an image.
    uint8_t pc(const char *program, const char *label)
    {
        uint8_t off = 0;
        EXPECT_GE(sdk::asic::get_pc_offset(pd_->pinfo_, program, label, &off), 0) << label;
        return off;
    }
    // An image: the named bytes, every other one 0.
    static std::vector<uint8_t> image(const std::map<size_t, uint8_t> &bytes)
    {
        // Offsets are not range-checked, so each one named must be below 64.
        std::vector<uint8_t> b(64);
        for (auto [at, v] : bytes) {
            b[at] = v;
        }
        return b;
    }
    // Spreads the low n bytes of v from offset at, lowest byte first: 0x1234 with n = 2 gives
    // 0x34, then 0x12. Higher bytes are dropped, which the 7-byte ring addresses below make use
    // of, and a byte named earlier at the same offset is overwritten.
    static void le(std::map<size_t, uint8_t> &m, size_t at, uint64_t v, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            m[at + i] = uint8_t(v >> (8 * i));
        }
    }
    // What is added to a host address before it goes into a queue state: the LIF id from bit 52
    // up, and bit 63. The address itself must fit in 52 bits or it would run into the id, which is
    // why VF_INIT refuses higher ones.
    uint64_t tag(KyvLif &l) { return (uint64_t(l.HwLifId()) << 52) | (1ull << 63); }
};

// One row of the check table: change is applied to a fresh default descriptor, so a row states
// only how it differs from a valid one.
struct check_case {
    const char *what;
    std::function<void(vf_desc &)> change;
    status_code_t status;
    const char *message;    // after "<lif>: "; null for a VF_INIT that succeeds
};

// Every check in its order: a refused VF_INIT writes nothing lasting and
// leaves the VF ready for the next one.
TEST_F(KyvVfInitTest, EachCheckRefusesWithItsStatusAndMessage)
{
    // The lowest bit that a host address may not use.
    const uint64_t bit52 = 1ull << 52;
    // Limits are tried from both sides where possible. The default blob has 400 bytes with 4
    // interrupts at 8 bytes each, so 466 interrupts make 400 + 462 * 8 = 4096, one over the limit.
    // Statistics need 2 * 80 bytes for Tx and 2 * 64 for Rx, 288 in all, so 287 is refused. The
    // ring-2 index row also sets a size and a buffer length, so that only the index, equal to the
    // ring size, is wrong.
    const check_case cases[] = {
        {"config size 55", [](vf_desc &d) { d.cfg_size = 55; }, VORTA_RC_EINVAL,
         "InitVF invalid data size: 55"},
        {"config size 56", [](vf_desc &d) { d.cfg_size = 56; }, VORTA_RC_SUCCESS, nullptr},
        {"blob beyond the host's buffer", [](vf_desc &d) { d.dma_buf_size = 399; },
         VORTA_RC_EINVAL, "InitVF parameter block of 400 bytes exceeds the buffer: 399"},
        {"blob of 4096 bytes", [](vf_desc &d) { d.num_intrs = 466; }, VORTA_RC_EINVAL,
         "InitVF parameter block of 4096 bytes exceeds the buffer: 4095"},
        {"blob address bit 52", [=](vf_desc &d) { d.blob_addr |= bit52; }, VORTA_RC_ENOSUPP,
         "unsupported host address, more than 52 bits"},
        {"stats address bit 55", [](vf_desc &d) { d.stats_addr |= 1ull << 55; },
         VORTA_RC_ENOSUPP, "unsupported host address, more than 52 bits"},
        {"status address bit 62", [](vf_desc &d) { d.status_addr |= 1ull << 62; },
         VORTA_RC_ENOSUPP, "unsupported host address, more than 52 bits"},
        {"interrupt type 2", [](vf_desc &d) { d.intr_type = 2; }, VORTA_RC_ENOSUPP,
         "only MSIX intr type is supported, request intr type: 2"},
        {"version 2", [](vf_desc &d) { d.version = 2; }, VORTA_RC_ENOSUPP,
         "Not supported vf config version: 2"},
        {"three Tx queues", [](vf_desc &d) { d.txqs.resize(3); }, VORTA_RC_EINVAL,
         "Invalid config parameter: num_txq: 3 num_rxq: 2 num_intrs: 4"},
        {"CRC32 hash", [](vf_desc &d) { d.hash_func = 2; }, VORTA_RC_EINVAL,
         "Non supported hash function: CRC32"},
        {"table size 3", [](vf_desc &d) { d.indir_size = 3; }, VORTA_RC_EINVAL,
         "Invalid rss hash key size 40 or invalid rss indir table size 3"},
        {"MTU 575", [](vf_desc &d) { d.mtu = 575; }, VORTA_RC_ENOSUPP,
         "Not supported MTU size: 575"},
        {"MTU 576", [](vf_desc &d) { d.mtu = 576; }, VORTA_RC_SUCCESS, nullptr},
        {"MTU 9216", [](vf_desc &d) { d.mtu = 9216; }, VORTA_RC_SUCCESS, nullptr},
        {"MTU 9217", [](vf_desc &d) { d.mtu = 9217; }, VORTA_RC_ENOSUPP,
         "Not supported MTU size: 9217"},
        {"small stats buffer", [](vf_desc &d) { d.stats_size = 287; }, VORTA_RC_EINVAL,
         "Invalid buffer info for queue stats 327680 and status 331776"},
        {"Tx ring 255", [](vf_desc &d) { d.txqs[1].size = 255; }, VORTA_RC_ENOSUPP,
         "the tx ring size must be larger or equal to 256"},
        {"Tx ring 256", [](vf_desc &d) { d.txqs[0].size = 256; }, VORTA_RC_SUCCESS, nullptr},
        {"Tx ring 384", [](vf_desc &d) { d.txqs[1].size = 384; }, VORTA_RC_EINVAL,
         "invalid txq parameters passed for queue 1."},
        {"Tx base bit 52", [=](vf_desc &d) { d.txqs[0].comp |= bit52; }, VORTA_RC_ENOSUPP,
         "unsupported host address,more than 52 bits"},
        {"Rx ring-1 384", [](vf_desc &d) { d.rxqs[0].r1_size = 384; }, VORTA_RC_ENOSUPP,
         "rx ring size is not power of 2 for rx queue 0"},
        {"Rx base bit 52", [=](vf_desc &d) { d.rxqs[1].ring2 |= bit52; }, VORTA_RC_ENOSUPP,
         "unsupported host address, more than 52 bits"},
        {"Rx ring-2 index", [](vf_desc &d) { d.rxqs[1].r2_size = 256, d.rxqs[1].r2_pindex = 256,
                                             d.rxqs[1].r2_type1_len = 4096; },
         VORTA_RC_EINVAL, "invalid ring2 prod/cons index for rx queue 1"},
        {"Rx ring-2 buffer 0", [](vf_desc &d) { d.rxqs[1].r2_size = 256; }, VORTA_RC_EINVAL,
         "invalid rx buffer size for rx queue 1"},
        {"indir entry = Rx count, RSS off", [](vf_desc &d) { d.hash_types = 0, d.indir[1] = 2; },
         VORTA_RC_EINVAL, "invalid indir table entry 1"},
        {"interrupt count 0", [](vf_desc &d) { d.num_intrs = 0; }, VORTA_RC_EINVAL,
         "invalid txq parameters passed for queue 0."},
    };
    const std::string prefix = "eth1_kyv_0: ";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vf_desc d;
        c.change(d);
        // Cleared for each row, so that a count of 1 below means this row's command logged the
        // message exactly once.
        log_.clear();
        EXPECT_EQ(vf_init(d), c.status);
        if (c.message != nullptr) {
            EXPECT_EQ(log_.count(prefix + c.message), 1u);
            EXPECT_NE(lif().lif_pstate.state, LIF_STATE_DOWN);
            EXPECT_EQ(lif().lif_pstate.active_q_cnt, 0u);
            EXPECT_EQ(kyv("eth1_kyv_0")->ActiveLifCount(), 0u);
            // A plain VF_INIT right after the refusal shows that nothing was left claimed. It also
            // brings the LIF down, so the state check after this block holds for refused and
            // accepted rows alike.
            EXPECT_EQ(vf_init(vf_desc{}), VORTA_RC_SUCCESS);
        }
        EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_DOWN);
        // Both paths end with an initialised VF, which would answer the next row with
        // VORTA_RC_EBUSY unless it is reset here.
        kyv("eth1_kyv_0")->PcieResetEventHandler(2);
    }
}

// A LIF the pipeline refuses to initialise goes back to where it was, so a
// later VF_INIT is not refused as busy.
TEST_F(KyvVfInitTest, AFailedLifInitLeavesTheVfReadyForAnother)
{
    // The injected failure hits one call only, so the second VF_INIT reaches a working lif_init.
    api_.fail_next("lif_init", sdk::SDK_RET_ERR);
    EXPECT_EQ(vf_init(vf_desc{}), VORTA_RC_ERROR);
    EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_CREATED);
    EXPECT_EQ(vf_init(vf_desc{}), VORTA_RC_SUCCESS);
}

TEST_F(KyvVfInitTest, AFailedBlobCopyAnswersEioAndResetsTheVf)
{
    callrecord::log_start();
    callrecord::fail_next("edma_q_copy", sdk::SDK_RET_ERR);
    EXPECT_EQ(vf_init(vf_desc{}), VORTA_RC_EIO);
    // A refused lif_init goes back to CREATED, but a failed copy ends in RESET with the device
    // marked reset as well. VF_INIT has to be accepted from either state.
    EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_RESET);
    EXPECT_TRUE(kyv("eth1_kyv_0")->IsDevReset());
    EXPECT_EQ(vf_init(vf_desc{}), VORTA_RC_SUCCESS);
}

TEST_F(KyvVfInitTest, ASuccessfulInitLeavesTheQueuesStoppedAndTheLifDown)
{
    vorta_dev_cmd_comp comp{};
    ASSERT_EQ(vf_init(vf_desc{}, 0, &comp), VORTA_RC_SUCCESS);
    EXPECT_EQ(comp.ver, 1);
    KyvLif &l = lif();
    EXPECT_EQ(l.lif_pstate.state, LIF_STATE_DOWN);
    // Two Tx and two Rx queues count as active although the LIF is down: VF_INIT claims the queues
    // without starting them.
    EXPECT_EQ(l.lif_pstate.active_q_cnt, 4u);
    EXPECT_EQ(l.num_active_txq, 2);
    EXPECT_EQ(l.num_intrs, 4);
    EXPECT_EQ(l.mtu, 1500u);
    EXPECT_EQ(l.dma_stats_iova, 0x50000u);
    EXPECT_EQ(l.lif_pstate.rss_key[0], 0xA0);
    // The last of the table's 128 entries, so the host's table has been carried through to the
    // end.
    EXPECT_EQ(l.lif_pstate.rss_indir[127], 1);
    // One bit for each of the four interrupts, none of which the default descriptor masks.
    EXPECT_EQ(l.intr_unmask_bitmap, 0xFu);
    EXPECT_FALSE(kyv("eth1_kyv_0")->IsDevReset());
    // Only shows that each state of both queues was written at all; the exact bytes are left to
    // the two cases that follow.
    for (uint8_t t : {KYV_QTYPE_TX_PKT, KYV_QTYPE_TX_PREF, KYV_QTYPE_RX_PKT, KYV_QTYPE_RX_PREF,
                      KYV_QTYPE_RX_RING1}) {
        for (uint8_t q = 0; q < 2; q++) {
            EXPECT_NE(qstate(l, t, q), std::vector<uint8_t>(64)) << int(t) << " " << int(q);
        }
    }
    // Initialised already.
    EXPECT_EQ(vf_init(vf_desc{}), VORTA_RC_EBUSY);
}

TEST_F(KyvVfInitTest, ATxQueueIsWrittenByteForByte)
{
    vf_desc d;
    // With one queue on each side the indirection table must name queue 0 alone, since an entry
    // equal to the Rx queue count is refused.
    d.txqs.resize(1);
    d.rxqs.resize(1);
    d.indir = {0};
    d.indir_size = 1;
    ASSERT_EQ(vf_init(d), VORTA_RC_SUCCESS);
    KyvLif &l = lif();
    const vf_desc::txq t;
    const uint16_t lif_id = uint16_t(l.HwLifId());
    const uint16_t intr = uint16_t(l.res->intr_base + t.intr);
    const uint64_t sopq = l.kyv_tx_sop_queue_base, prefq = l.kyv_tx_pref_queue_base;
    const uint64_t cq = l.kyv_tx_cq_state_base, tso = l.kyv_tx_tso_hdr_buf_base;
    const uint64_t pref_qs = l.QstateAddr(KYV_QTYPE_TX_PREF, 0);
    // Ring 1024: log2 10, capped by lo 7 and hi 8.
    std::map<size_t, uint8_t> cqs = {{1, t.comp_pindex}, {2, 0x01 | 10 << 3}, {11, 1}};
    le(cqs, 9, lif_id, 2);
    // Byte 2 comes to 0x51: the ring's log2, 10, shifted up by 3, plus the low bit.
    EXPECT_EQ(mem(cq, 64), image(cqs));

    std::map<size_t, uint8_t> pkt = {
        {0, pc("txdma_stage0.bin", "__kyv_pkt_tx_qstate_fetch_trampoline")},
        {5, 0x10}, {12, 0x80}, {14, 0x01}, {20, 0x04 | 7 << 4}, {25, 8 << 4}, {47, 10 << 4},
        {50, 0xC0}, {51, 10 << 4}, {54, 1}, {55, 0}};
    // Chip addresses are stored in units of 64 bytes, hence the shift by 6, so the bases have to
    // be 64-byte aligned to survive it. Bytes 20 and 25, next to two of these fields, hold the
    // capped sizes 7 and 8 in their upper nibbles, while byte 47 keeps the uncapped 10.
    le(pkt, 16, sopq >> 6, 4);
    le(pkt, 21, prefq >> 6, 4);
    le(pkt, 26, pref_qs >> 6, 4);
    le(pkt, 30, tso >> 6, 4);
    le(pkt, 35, cq >> 6, 4);
    le(pkt, 39, t.comp | tag(l), 8);
    le(pkt, 48, intr, 2);
    le(pkt, 52, lif_id, 2);
    EXPECT_EQ(qstate(l, KYV_QTYPE_TX_PKT, 0), image(pkt));

    std::map<size_t, uint8_t> pref = {
        {0, pc("txdma_stage0.bin", "__kyv_pref_tx_qstate_fetch_trampoline")},
        {5, 0x21}, {16, 0}, {17, uint8_t(t.cindex)}, {22, 0x10}, {23, 0x01},
        {24, 8 | 10 << 4}, {25, 0x80}, {27, 0x40}, {40, 7}, {57, 0x01}};
    // The index fields from 8 to 15 are stored low byte first, but bytes 16 and 17 carry cindex
    // with the low byte last. The image names byte 16 as 0, so it fits only a default cindex below
    // 256.
    le(pref, 8, t.pindex, 2);
    le(pref, 10, t.cindex, 2);
    le(pref, 12, t.cindex, 2);
    le(pref, 14, t.cindex, 2);
    le(pref, 41, prefq >> 6, 4);
    le(pref, 45, sopq >> 6, 4);
    // Seven bytes keep bits 0 to 55: the address and the low four bits of the LIF id. Bit 63 and
    // the rest of the id are cut off, unlike in the 8-byte completion address of the packet state.
    le(pref, 49, t.ring | tag(l), 7);
    EXPECT_EQ(qstate(l, KYV_QTYPE_TX_PREF, 0), image(pref));
}

TEST_F(KyvVfInitTest, AnRxQueueIsWrittenByteForByteWithAndWithoutRingTwo)
{
    for (bool ring2 : {false, true}) {
        SCOPED_TRACE(ring2 ? "ring 2 used" : "ring 2 unused");
        vf_desc d;
        d.txqs.resize(1);
        d.rxqs.resize(1);
        d.indir = {0};
        d.indir_size = 1;
        // A used ring 2 needs a buffer length and indexes below its size, or VF_INIT refuses the
        // queue.
        if (ring2) {
            d.rxqs[0].r2_size = 512;
            d.rxqs[0].r2_pindex = 9;
            d.rxqs[0].r2_cindex = 8;
            d.rxqs[0].r2_type1_len = 4096;
            d.rxqs[0].r2_gen = 1;
        }
        ASSERT_EQ(vf_init(d), VORTA_RC_SUCCESS);
        KyvLif &l = lif();
        const vf_desc::rxq &r = d.rxqs[0];
        const uint16_t lif_id = uint16_t(l.HwLifId());
        const uint16_t intr = uint16_t(l.res->intr_base + r.intr);
        const uint64_t sopq = l.kyv_rx_sop_queue_base, prefq = l.kyv_rx_pref_queue_base;
        const uint64_t stats = l.kyv_rx_stats_base;

        std::map<size_t, uint8_t> ring1 = {{5, 0x11}, {14, 0x80}, {34, 0x05}, {35, 0}};
        le(ring1, 8, r.r2_pindex, 2);
        le(ring1, 10, r.r2_cindex, 2);
        ring1[12] = 0, ring1[13] = uint8_t(r.comp_pindex);
        le(ring1, 16, r.ring2 | tag(l), 8);
        le(ring1, 24, r.comp | tag(l), 8);
        le(ring1, 32, lif_id, 2);
        // Both rings' sizes added up, stored high byte first unlike the fields around it: 1024
        // alone is 0x0400 and gives 4, 0, while 1024 + 512 is 0x0600 and gives 6, 0.
        const uint16_t total = uint16_t(r.r1_size + r.r2_size);
        ring1[40] = uint8_t(total >> 8), ring1[41] = uint8_t(total);
        if (ring2) {
            ring1[15] = 9;
            ring1[39] = 0x80;
        }
        EXPECT_EQ(qstate(l, KYV_QTYPE_RX_RING1, 0), image(ring1));

        // Ring 1024: log2 10, capped at 8.
        std::map<size_t, uint8_t> pkt = {
            {0, pc("rxdma_stage0.bin", "__kyv_pkt_rx_app_header_trampoline")},
            {5, 0x10}, {12, 0x80}, {13, 0x01}, {19, 0x02 | 8 << 4}, {20, 10 | 8 << 4},
            {21, 0}, {48, 0x0A}, {52, 0x80}, {58, 0}};
        le(pkt, 15, sopq >> 6, 4);
        le(pkt, 30, l.QstateAddr(KYV_QTYPE_RX_PREF, 0) >> 6, 4);
        le(pkt, 34, prefq >> 6, 4);
        le(pkt, 38, l.QstateAddr(KYV_QTYPE_RX_RING1, 0) >> 6, 4);
        le(pkt, 42, stats >> 6, 4);
        le(pkt, 46, 0 + 1, 2);
        le(pkt, 50, intr, 2);
        le(pkt, 55, lif_id, 2);
        if (ring2) {
            // The low nibble is the log2 of the ring-2 buffer length, 12 for 4096, and the length
            // itself follows in bytes 53 and 54. With ring 2 unused the byte stays 0x80 and the
            // length 0.
            pkt[52] = 0x80 | 0x20 | 0x10 | 12;
            le(pkt, 53, 4096, 2);
        }
        EXPECT_EQ(qstate(l, KYV_QTYPE_RX_PKT, 0), image(pkt));

        // The entry point is looked up in an sxdma program, whereas the packet state of the same
        // queue starts in an rxdma one. Byte 25 is 0xA8: the capped size 8 below, the full log2 of
        // 10 above.
        std::map<size_t, uint8_t> pref = {
            {0, pc("sxdma_stage0.bin", "__kyv_pref_rx_qstate_fetch_trampoline")},
            {2, 0x44}, {5, 0x21}, {16, 0}, {17, uint8_t(r.r1_cindex)}, {22, 0x10}, {23, 0x01},
            {24, 0x80}, {25, 8 | 10 << 4}, {30, 0x04}, {47, 8 << 4}, {50, 0}};
        le(pref, 8, r.r1_pindex, 2);
        le(pref, 10, r.r1_cindex, 2);
        le(pref, 12, r.r1_cindex, 2);
        le(pref, 14, r.r1_cindex, 2);
        le(pref, 31, r.ring1 | tag(l), 7);
        le(pref, 39, prefq >> 6, 4);
        le(pref, 43, sopq >> 6, 4);
        le(pref, 48, lif_id, 2);
        EXPECT_EQ(qstate(l, KYV_QTYPE_RX_PREF, 0), image(pref));
        // The VF is reset so that the second round's VF_INIT is not refused as busy.
        kyv("eth1_kyv_0")->PcieResetEventHandler(2);
    }
}

// The ring-size caps come from the word behind the database; values out of
// range give the defaults.
TEST_F(KyvVfInitTest, RingCapsComeFromTheCapWordOrTheDefaults)
{
    // The first two bytes are the Tx caps lo and hi, and the accepted rows carry the Rx cap in
    // both of the last two. Caps of 7 and 10 are taken, 6 and 11 are not, and neither is a lo
    // above hi, as in {8, 7, 8, 8}. Each rejected row ends with 7, 8 and 8.
    const struct {
        uint8_t word[4];
        uint8_t tx_lo, tx_hi, rx_hi;
    } cases[] = {
        {{7, 10, 9, 9}, 7, 10, 9}, {{9, 9, 10, 10}, 9, 9, 10}, {{8, 7, 8, 8}, 7, 8, 8},
        {{6, 8, 8, 8}, 7, 8, 8},   {{7, 11, 9, 10}, 7, 8, 8},  {{0, 0, 0, 0}, 7, 8, 8},
    };
    const uint64_t word_addr =
        sdk::asic::asic_get_mem_addr("kyv_tx_region") + KYV_RING_CAP_OFFSET;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.word[0]) + " " + std::to_string(c.word[1]) + " " +
                     std::to_string(c.word[2]) + " " + std::to_string(c.word[3]));
        // Written before VF_INIT because that is when the LIF takes up its caps; the reset at the
        // end of each round lets the next word take effect.
        sdk::lib::pal_mem_wr(word_addr, c.word, 4, 0);
        ASSERT_EQ(vf_init(vf_desc{}), VORTA_RC_SUCCESS);
        EXPECT_EQ(lif().tx_ring_cap_lo, c.tx_lo);
        EXPECT_EQ(lif().tx_ring_cap_hi, c.tx_hi);
        EXPECT_EQ(lif().rx_ring_cap_hi, c.rx_hi);
        // The Tx packet state's ring-size nibble of a 1024 ring follows lo.
        EXPECT_EQ(qstate(lif(), KYV_QTYPE_TX_PKT, 0)[20] >> 4, std::min<int>(10, c.tx_lo));
        kyv("eth1_kyv_0")->PcieResetEventHandler(2);
    }
}

TEST_F(KyvVfInitTest, RssIsOnlyOnWithSeveralRxQueuesAndHashTypes)
{
    // 0x0200 has an empty low byte and still gives type 0x02, so flags in the high byte count.
    // Without hash types, or with a single Rx queue, the type is 0 and the last entry points to
    // queue 0, even where the host's table also names queue 1.
    const struct {
        const char *what;
        uint32_t hash_types;
        size_t rxqs;
        uint8_t rss_type, last_entry;
    } cases[] = {
        {"on", 0x0101, 2, 0x01, 1},
        {"host flags of the high byte", 0x0200, 2, 0x02, 1},
        {"no hash types", 0, 2, 0, 0},
        {"one Rx queue", 0x1, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        vf_desc d;
        d.hash_types = c.hash_types;
        d.rxqs.resize(c.rxqs);
        // The default table names queue 1, which does not exist here and would get the VF_INIT
        // refused.
        if (c.rxqs == 1) {
            d.indir = {0, 0, 0, 0};
        }
        ASSERT_EQ(vf_init(d), VORTA_RC_SUCCESS);
        EXPECT_EQ(lif().lif_pstate.rss_type, c.rss_type);
        EXPECT_EQ(lif().lif_pstate.rss_indir[127], c.last_entry);
        // The chip's table: {0xFF, queue} per entry either way.
        const auto table = mem(kyv_rss_indir_lif_addr(uint16_t(lif().HwLifId())), 256);
        // At two bytes per entry, the last of the 128 entries sits at offsets 254 and 255.
        EXPECT_EQ(table[254], 0xFF);
        EXPECT_EQ(table[255], c.last_entry);
        kyv("eth1_kyv_0")->PcieResetEventHandler(2);
    }
}

TEST_F(KyvVfInitTest, InterruptsTakeTheirCoalescingFromTheModerationLevel)
{
    ASSERT_EQ(intr_coal_set_params(1, 1), 0);
    vf_desc d;
    // The third value is the moderation level: 1 gives 10 and 7 gives 125. Level 9 takes its
    // figure from the fourth value, where 4000 gives 250, which is 1000000 / 4000, and 0 gives no
    // coalescing.
    d.intrs = {{0, 0, 1, 0}, {1, 1, 7, 0}, {0, 0, 9, 4000}, {0, 0, 9, 0}};
    ASSERT_EQ(vf_init(d), VORTA_RC_SUCCESS);
    KyvLif &l = lif();
    const uint32_t expect[] = {10, 125, 250, 0};
    for (uint32_t i = 0; i < 4; i++) {
        intr_state_t st{};
        ASSERT_EQ(intr_state_get(l.res->intr_base + i, &st), 0);
        EXPECT_EQ(st.coal_init, expect[i]) << i;
        // After VF_INIT every interrupt is masked in the chip, whatever its driver asked for; the
        // driver's choice is kept in intr_unmask_bitmap, checked below.
        EXPECT_TRUE(st.flags & INTR_STATE_MASKED) << i;
        EXPECT_EQ(l.intr_coal[i], expect[i] & 0xFF) << i;
    }
    // Interrupt 1 was masked by its driver.
    EXPECT_EQ(l.intr_unmask_bitmap, 0xDu);
    // Replaces the 1 and 1 set for this case, so that its exact figures do not depend on other
    // settings and later cases do not inherit them.
    intr_coal_set_params(2, 3);
}

}    // namespace
}    // namespace devemu_test
