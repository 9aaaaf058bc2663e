// KYV_CMD_VF_GET_Q_STATS_AND_STATUS: the queues' records in the host's
// statistics buffer, the stopped queues' codes in its status buffer.
#include "irq/intr.hpp"
#include "kyv_fixture.hpp"

namespace devemu_test {
namespace {

constexpr uint64_t STATS = 0x50000, STATUS = 0x51000;

class KyvStatsTest : public KyvTest {
protected:
    void SetUp() override
    {
        KyvTest::SetUp();
        bring_up(kyv_pf("eth1", 1));
        callrecord::log_start();
    }
    void init(uint16_t stats_size)
    {
        vf_desc d;
        d.stats_size = stats_size;
        ASSERT_EQ(vf_init(d), VORTA_RC_SUCCESS);
        KyvLif &l = lif();
        // What the programs counted: the LIF's transmit values, each Tx
        // queue's four big-endian counters, each Rx block's eight.
        for (uint32_t off = 0x80; off < 0x100; off += 8) {
            put64(l.lif_stats_addr + off, off);
        }
        for (uint64_t q = 0; q < 2; q++) {
            for (uint64_t i = 0; i < 4; i++) {
                put64(l.kyv_tx_cq_state_base + 64 * q + 24 + 8 * i,
                      __builtin_bswap64(0x1000 * (q + 1) + i));
            }
            for (uint64_t i = 0; i < 8; i++) {
                put64(l.kyv_rx_stats_base + 64 * q + 8 * i, 0x2000 * (q + 1) + i);
            }
        }
    }
    static void put64(uint64_t addr, uint64_t v)
    {
        sdk::lib::pal_mem_wr(addr, reinterpret_cast<const uint8_t *>(&v), 8, 0);
    }
    static uint64_t host64(uint64_t bus, uint16_t lif)
    {
        uint64_t v = 0;
        EXPECT_EQ(hostmem::read(hostmem::tagged_addr(bus, lif), &v, 8), sdk::SDK_RET_OK);
        return v;
    }
    status_code_t stats() { return run("eth1", 0, {KYV_CMD_VF_GET_Q_STATS_AND_STATUS}); }
    uint64_t status_byte(uint8_t qtype, uint8_t qid, uint32_t off)
    {
        return lif().QstateAddr(qtype, qid) + off;
    }
};

TEST_F(KyvStatsTest, RecordsLandInTheHostsBufferOnceOrSplit)
{
    for (uint16_t size : {uint16_t(4096), uint16_t(4097)}) {
        SCOPED_TRACE(size);
        init(size);
        callrecord::log_start();
        ASSERT_EQ(stats(), VORTA_RC_SUCCESS);
        EXPECT_EQ(callrecord::calls("edma_q_copy").size(), size > 4096 ? 2u : 1u);
        const uint16_t pf = pf_hw_lif();
        // Tx queue 0: its counters, and the LIF's values.
        EXPECT_EQ(host64(STATS + 0x00, pf), 0x1002u);
        EXPECT_EQ(host64(STATS + 0x08, pf), 0x1003u);
        EXPECT_EQ(host64(STATS + 0x10, pf), 0x98u);
        EXPECT_EQ(host64(STATS + 0x18, pf), 0x90u);
        EXPECT_EQ(host64(STATS + 0x30, pf), 0xF0u);
        EXPECT_EQ(host64(STATS + 0x38, pf), 0xC8u + 0xD8 + 0xE8);
        EXPECT_EQ(host64(STATS + 0x40, pf), 0x1000u);
        // Tx queue 1: no LIF values.
        EXPECT_EQ(host64(STATS + 80 + 0x00, pf), 0x2002u);
        EXPECT_EQ(host64(STATS + 80 + 0x10, pf), 0u);
        EXPECT_EQ(host64(STATS + 80 + 0x48, pf), 0x2001u);
        // Rx queues after the Tx records, each block rotated by 16 bytes.
        EXPECT_EQ(host64(STATS + 160 + 0x00, pf), 0x2002u);
        EXPECT_EQ(host64(STATS + 160 + 0x30, pf), 0x2000u);
        EXPECT_EQ(host64(STATS + 160 + 64 + 0x38, pf), 0x4001u);
        // Nothing stopped: the status buffer is left alone.
        EXPECT_EQ(host64(STATUS, pf), 0u);
        ASSERT_EQ(hostmem::clear(), sdk::SDK_RET_OK);
        kyv("eth1_kyv_0")->PcieResetEventHandler(2);
    }
}

TEST_F(KyvStatsTest, StoppedQueuesReportTheirCodes)
{
    init(512);
    // Tx 1: prefetch code 5 and packet code 7; Rx 0 the same; a stopped bit
    // without a code on Tx 0 is no stop.
    using actor = chipprog::kyv_chip_actor;
    actor::stop_on_error(status_byte(KYV_QTYPE_TX_PREF, 1, actor::PREF_STATUS), 5);
    actor::stop_on_error(status_byte(KYV_QTYPE_TX_PKT, 1, actor::TX_PKT_STATUS), 7);
    actor::stop_on_error(status_byte(KYV_QTYPE_TX_PKT, 0, actor::TX_PKT_STATUS), 0);
    actor::stop_on_error(status_byte(KYV_QTYPE_RX_PREF, 0, actor::PREF_STATUS), 5);
    actor::stop_on_error(status_byte(KYV_QTYPE_RX_PKT, 0, actor::RX_PKT_STATUS), 7);
    ASSERT_EQ(stats(), VORTA_RC_SUCCESS);
    std::vector<uint8_t> status(16);
    ASSERT_EQ(hostmem::read(hostmem::tagged_addr(STATUS, pf_hw_lif()), status.data(),
                            status.size()),
              sdk::SDK_RET_OK);
    const std::vector<uint8_t> expect = {2, 0, 2, 0, 0x2, 0, 0, 0, 0x1, 0, 0, 0, 0, 5, 7, 0};
    EXPECT_EQ(status, expect);
    EXPECT_EQ(log_.count("eth1_kyv_0: some of VF queue stopped, txQueueStatus: 0x2, "
                         "rxQueueStatus: 0x1"),
              1u);
}

TEST_F(KyvStatsTest, AFailedCopyAnswersEioWithoutACoalescingUpdate)
{
    init(8192);
    ASSERT_EQ(intr_coal_set_params(1, 1), 0);
    lif().coal_eval_time = {0, 0};
    callrecord::fail_next("edma_q_copy", sdk::SDK_RET_ERR);
    EXPECT_EQ(stats(), VORTA_RC_EIO);
    EXPECT_EQ(log_.count("eth1_kyv_0: EDMA queue busy for txq stats"), 1u);
    EXPECT_EQ(lif().intr_pkt_count[0], 0u);
    // The next collection hands the sums on: interrupt 0 has Tx 0 and 1.
    EXPECT_EQ(stats(), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif().intr_pkt_count[0], 0x1002u + 0x2002u);
    intr_coal_set_params(2, 3);
}

TEST_F(KyvStatsTest, AResetVfIsNotReady)
{
    init(512);
    kyv("eth1_kyv_0")->PcieResetEventHandler(2);
    EXPECT_EQ(stats(), VORTA_RC_EINVAL);
    EXPECT_EQ(log_.count("eth1_kyv_0: Not ready for the stats/status collection."), 1u);
}

}    // namespace
}    // namespace devemu_test
