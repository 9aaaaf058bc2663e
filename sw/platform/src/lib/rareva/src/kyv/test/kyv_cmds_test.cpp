// The pass-through commands after VF_INIT: starting the queues, the LIF's
// attributes and its rate limit.
#include <optional>

#include "chipsim/chipsim.hpp"
#include "irq/intr.hpp"
#include "kyv_fixture.hpp"

namespace devemu_test {
namespace {

// Drives an initialised VF through its commands against a simulated chip and checks the LIF's
// state, the queue state bytes, the doorbells and the recorded API calls. The fixture brings up
// the PF, runs VF_INIT and leaves the LIF down, so a test that needs running queues must first
// send Q_CONTROL with enable. The derived quiesce fixture swaps the wait between polls for a
// simulated chip actor, which decides at which poll the queues stop. Command bytes are built by
// small helpers and sent through run.
class KyvCmdsTest : public KyvTest {
protected:
    void SetUp() override
    {
        KyvTest::SetUp();
        bring_up(kyv_pf("eth1", 1));
        vf_desc d;
        // Interrupt 2 is handed over masked, so the start test can tell that only the interrupts
        // the driver left unmasked are opened.
        d.intrs[2].imr = 1;
        ASSERT_EQ(vf_init(d), VORTA_RC_SUCCESS);
        // Drops the calls made during bring-up and VF_INIT, so later checks on the last call or on
        // call counts see only what the test caused.
        api_.calls.clear();
    }
    // Attribute number at byte 1, 64-bit value at byte 8, 32-bit size at byte 16. For the RSS
    // table the value is a host address and the size its length; the other attributes leave the
    // size at 0.
    static std::vector<uint8_t> set_attr(uint8_t attr, uint64_t value, uint32_t size = 0)
    {
        std::vector<uint8_t> r(24);
        r[0] = KYV_CMD_VF_LIF_SET_ATTR;
        r[1] = attr;
        vf_desc::put(r, 8, value);
        vf_desc::put(r, 16, size);
        return r;
    }
    static std::vector<uint8_t> rate(uint8_t enable, uint32_t value, uint32_t policy = 0)
    {
        std::vector<uint8_t> r(12);
        r[0] = KYV_CMD_VF_SET_RATE_LIMIT;
        r[1] = enable;
        vf_desc::put(r, 4, value);
        vf_desc::put(r, 8, policy);
        return r;
    }
    status_code_t q_control(uint8_t enable) { return run("eth1", 0, {KYV_CMD_VF_Q_CONTROL, enable}); }
    bool masked(uint32_t i)
    {
        // The index is relative to the LIF's first interrupt, while the chip state is looked up by
        // absolute number.
        intr_state_t st{};
        EXPECT_EQ(intr_state_get(lif().res->intr_base + i, &st), 0);
        return st.flags & INTR_STATE_MASKED;
    }
};

TEST_F(KyvCmdsTest, QueueControlStartsTheQueuesAndUnmasksTheDriversInterrupts)
{
    chipsim::log_start();
    ASSERT_EQ(q_control(1), VORTA_RC_SUCCESS);
    KyvLif &l = lif();
    EXPECT_EQ(l.lif_pstate.state, LIF_STATE_UP);
    for (uint8_t q = 0; q < 2; q++) {
        // These are the bytes from which the queue status code takes its stop codes, so zero means
        // no stop is reported after a start.
        EXPECT_EQ(qstate(l, KYV_QTYPE_TX_PKT, q)[14], 0);
        EXPECT_EQ(qstate(l, KYV_QTYPE_TX_PREF, q)[23], 0);
        EXPECT_EQ(qstate(l, KYV_QTYPE_RX_PKT, q)[13], 0);
        EXPECT_EQ(qstate(l, KYV_QTYPE_RX_PREF, q)[23], 0);
    }
    std::vector<std::pair<uint32_t, uint64_t>> doorbells;
    for (const auto &c : chipsim::calls()) {
        if (c.call == chipsim::call_e::DOORBELL) {
            EXPECT_EQ(c.table_id, l.HwLifId());
            EXPECT_EQ(c.mode, KYV_DB_UPD_START);
            // In the call log, index holds the queue type and addr the doorbell data, with the
            // queue id from bit 24 up.
            doorbells.push_back({c.index, c.addr});
        }
    }
    // Only the prefetch queues are rung, Tx before Rx and in queue order. The comparison is on the
    // whole list, so an extra or reordered doorbell fails the test.
    const std::vector<std::pair<uint32_t, uint64_t>> expect = {
        {KYV_QTYPE_TX_PREF, 0}, {KYV_QTYPE_TX_PREF, 1ull << 24},
        {KYV_QTYPE_RX_PREF, 0}, {KYV_QTYPE_RX_PREF, 1ull << 24}};
    EXPECT_EQ(doorbells, expect);
    EXPECT_FALSE(masked(0));
    EXPECT_FALSE(masked(1));
    EXPECT_TRUE(masked(2));
    EXPECT_FALSE(masked(3));

    // Up already.
    EXPECT_EQ(q_control(1), VORTA_RC_EINVAL);
    EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_UP);
}

class KyvQuiesceTest : public KyvCmdsTest {
protected:
    void SetUp() override
    {
        KyvCmdsTest::SetUp();
        actor_.emplace(chip_actor(lif()));
        // Each gap between polls is counted, not slept.
        KyvLif::quiesce_sleep = [] { actor_->gap(); };
    }
    void TearDown() override
    {
        // The saved hook goes back before the actor is destroyed, so that no later wait can call
        // into an empty optional.
        KyvLif::quiesce_sleep = saved_sleep_;
        actor_.reset();
        KyvCmdsTest::TearDown();
    }
    // Q_CONTROL without enable, the queues stopping before poll stop_at.
    status_code_t quiesce(uint32_t stop_at)
    {
        // Poll numbers start at 1; 0 means that the queues never stop and the wait runs out.
        actor_->stop_at_poll(stop_at);
        return q_control(0);
    }
    uint8_t byte(uint8_t qtype, uint8_t qid, uint32_t off) { return qstate(lif(), qtype, qid)[off]; }
    std::vector<uint8_t> rss_table()
    {
        // 128 entries of two bytes, a valid marker and a queue number, so a cleared table reads as
        // 256 zero bytes.
        return mem(kyv_rss_indir_lif_addr(uint16_t(lif().HwLifId())), 256);
    }

    // The programs stop the queues at a poll of the quiesce's wait.
    static inline std::optional<chipprog::kyv_chip_actor> actor_;
    KyvLif::sleep_fn_t saved_sleep_ = KyvLif::quiesce_sleep;
};

TEST_F(KyvQuiesceTest, QueuesAreStoppedWithinTheBoundedWait)
{
    // Stopping at the third poll takes two gaps between polls plus the final one, 3 in all. The
    // case that never stops uses the full 2001 gaps plus the final one, hence 2002.
    const struct {
        const char *what;
        uint32_t stop_at;
        status_code_t status;
        uint32_t gaps;    // the poll gaps, and the one after the Tx prefetch stops
    } cases[] = {
        {"stopped at the first poll", 1, VORTA_RC_SUCCESS, 1},
        {"stopped at the third poll", 3, VORTA_RC_SUCCESS, 3},
        {"never stopped", 0, VORTA_RC_EBUSY, 2002},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(q_control(1), VORTA_RC_SUCCESS);
        const std::vector<uint8_t> table = rss_table();
        // Logging starts after the queues do, which keeps the start doorbells out of the calls
        // examined below.
        chipsim::log_start();
        log_.clear();
        EXPECT_EQ(quiesce(c.stop_at), c.status);
        EXPECT_EQ(actor_->gaps(), c.gaps);
        // Both maps are 3 because queues 0 and 1 are still running, bits 0 and 1. The line must
        // appear once on a timeout and not at all otherwise.
        EXPECT_EQ(log_.count("eth1_kyv_0: Fail to quiesce the LIF within the timeout, rxq_map: 3 "
                             "txq_map: 3, timeout: 2001 * 0.0001 second"),
                  c.stop_at == 0 ? 1u : 0u);
        KyvLif &l = lif();
        // The checks from here on hold for the timeout as well: the LIF still goes down, the
        // stages are disabled, the table is zeroed and the doorbells are cleared.
        EXPECT_EQ(l.lif_pstate.state, LIF_STATE_DOWN);
        EXPECT_FALSE(l.IsLifQuiesced());    // the queues' state is not saved yet
        for (uint8_t q = 0; q < 2; q++) {
            EXPECT_EQ(byte(KYV_QTYPE_TX_PKT, q, 12), 0);
            EXPECT_EQ(byte(KYV_QTYPE_TX_PREF, q, 22), 0);
            EXPECT_EQ(byte(KYV_QTYPE_RX_PKT, q, 12), 0);
            EXPECT_EQ(byte(KYV_QTYPE_RX_PREF, q, 22), 0);
        }
        EXPECT_EQ(rss_table(), std::vector<uint8_t>(256));
        size_t stops = 0, clears = 0, phvs = 0;
        for (const auto &call : chipsim::calls()) {
            stops += call.call == chipsim::call_e::DOORBELL && call.mode == KYV_DB_UPD_STOP;
            clears += call.call == chipsim::call_e::DOORBELL && call.mode == KYV_DB_UPD_CLEAR;
            phvs += call.call == chipsim::call_e::RX_SW_GEN_PHV;
        }
        // Two queues for each of three types.
        EXPECT_EQ(stops, 6u);     // Tx packet, Rx prefetch, Tx prefetch
        // Two queues for each of four types; unlike the stop, the clear covers Rx packet too.
        EXPECT_EQ(clears, 8u);
        EXPECT_EQ(phvs, 2u);

        // Started again: the stages enabled and the RSS table back.
        ASSERT_EQ(q_control(1), VORTA_RC_SUCCESS);
        EXPECT_EQ(byte(KYV_QTYPE_TX_PKT, 1, 12), 0x80);
        EXPECT_EQ(byte(KYV_QTYPE_RX_PREF, 1, 22), 0x10);
        EXPECT_EQ(rss_table(), table);
        // Leaves the LIF down again, since the next case begins with a start that would be refused
        // on a LIF already up.
        EXPECT_EQ(quiesce(1), VORTA_RC_SUCCESS);
    }
}

TEST_F(KyvQuiesceTest, ALifThatIsNotUpIsLeftAlone)
{
    chipsim::log_start();
    // The LIF is down after VF_INIT, so the request is refused before anything is touched: the Tx
    // packet stage keeps its enable byte of 0x80 and not one wait takes place.
    EXPECT_EQ(quiesce(1), VORTA_RC_EINVAL);
    EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_DOWN);
    EXPECT_EQ(byte(KYV_QTYPE_TX_PKT, 0, 12), 0x80);
    EXPECT_EQ(actor_->gaps(), 0u);
    EXPECT_EQ(log_.count("eth1_kyv_0: lif not in a state for quiesce operation."), 1u);
}

TEST_F(KyvQuiesceTest, AVfIsQuiescedOnceItHasNoActiveQueues)
{
    KyvDev *dev = kyv("eth1_kyv_0");
    EXPECT_FALSE(dev->IsDevQuiesced());
    // The device does not count as quiesced just because its LIF is down; it takes the reset,
    // which leaves no active queues.
    dev->PcieResetEventHandler(2);
    EXPECT_TRUE(dev->IsDevQuiesced());
}

TEST_F(KyvCmdsTest, AttributesSetTheTableMtuMacAndFeatures)
{
    const std::vector<uint8_t> table = {1, 0};
    const uint64_t table_addr = 0x60000;
    ASSERT_EQ(hostmem::write(hostmem::tagged_addr(table_addr, pf_hw_lif()), table.data(),
                             table.size()),
              sdk::SDK_RET_OK);
    EXPECT_EQ(run("eth1", 0, set_attr(0, table_addr, 2)), VORTA_RC_SUCCESS);
    // The two-entry table is repeated over all 128 entries, so the even entry 126 holds table[0] =
    // 1 and the odd entry 127 holds table[1] = 0.
    EXPECT_EQ(lif().lif_pstate.rss_indir[126], 1);
    EXPECT_EQ(lif().lif_pstate.rss_indir[127], 0);
    EXPECT_EQ(run("eth1", 0, set_attr(2, 9000)), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif().lif_pstate.mtu, 9000u);
    // The address is packed with its first byte lowest, so 0x665544332211 reads as
    // 11:22:33:44:55:66.
    EXPECT_EQ(run("eth1", 0, set_attr(3, 0x665544332211ull)), VORTA_RC_SUCCESS);
    EXPECT_EQ(api_.calls.back(),
              "lif_upd_station_mac(" + std::to_string(lif().HwLifId()) + ", 11:22:33:44:55:66)");
    EXPECT_EQ(run("eth1", 0, set_attr(5, 0x17)), VORTA_RC_SUCCESS);
    EXPECT_EQ(lif().features, 0x17u);
    EXPECT_EQ(run("eth1", 0, set_attr(4, 0)), VORTA_RC_ENOSUPP);
}

// The table is checked before it is copied, and its address must not carry
// another function's tag.
TEST_F(KyvCmdsTest, ARefusedTableIsNeitherCopiedNorProgrammed)
{
    callrecord::log_start();
    const struct {
        uint64_t addr;
        uint32_t size;
        status_code_t status;
    } cases[] = {
        {0x60000, 0, VORTA_RC_EINVAL}, {0x60000, 3, VORTA_RC_EINVAL},
        {0x60000, 256, VORTA_RC_EINVAL}, {0x60000 | 1ull << 52, 4, VORTA_RC_ENOSUPP},
        {0x60000 | 0x7FFull << 52, 4, VORTA_RC_ENOSUPP},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(run("eth1", 0, set_attr(0, c.addr, c.size)), c.status) << c.size;
    }
    // No copy on record shows that the size and address were refused before the host's memory was
    // read.
    EXPECT_EQ(callrecord::calls("edma_q_copy").size(), 0u);
    EXPECT_EQ(lif().lif_pstate.rss_indir[3], 1);    // the table VF_INIT set

    // An entry beyond the active queues is refused after the copy.
    const std::vector<uint8_t> bad = {0, 1, 2, 0};
    ASSERT_EQ(hostmem::write(hostmem::tagged_addr(0x60000, pf_hw_lif()), bad.data(), bad.size()),
              sdk::SDK_RET_OK);
    EXPECT_EQ(run("eth1", 0, set_attr(0, 0x60000, 4)), VORTA_RC_EINVAL);
    EXPECT_EQ(lif().lif_pstate.rss_indir[2], 0);
}

TEST_F(KyvCmdsTest, TheRateLimitIsProgrammedInSchedulerUnits)
{
    const std::string lif_id = std::to_string(lif().HwLifId());
    EXPECT_EQ(run("eth1", 0, rate(1, 2500)), VORTA_RC_SUCCESS);
    // The rate is multiplied by 131072, so 2500 becomes 327680000.
    EXPECT_EQ(api_.calls.back(), "lif_upd_max_tx_rate(" + lif_id + ", " +
                                     std::to_string(2500ull * 131072) + ", 67108864)");
    EXPECT_EQ(run("eth1", 0, rate(0, 2500)), VORTA_RC_SUCCESS);
    // With enable 0 the requested 2500 is ignored and 100000 is used. The product, 13107200000,
    // does not fit in 32 bits, hence the 64-bit literal.
    EXPECT_EQ(api_.calls.back(), "lif_upd_max_tx_rate(" + lif_id + ", " +
                                     std::to_string(100000ull * 131072) + ", 67108864)");
    // A policy other than the default 0 is refused, here with 1. The next case checks that a
    // failure of the API call is passed back as a matching status, not found becoming ENOENT.
    EXPECT_EQ(run("eth1", 0, rate(1, 2500, 1)), VORTA_RC_EINVAL);
    api_.fail_next("lif_upd_max_tx_rate", sdk::SDK_RET_ENTRY_NOT_FOUND);
    EXPECT_EQ(run("eth1", 0, rate(1, 10)), VORTA_RC_ENOENT);
}

TEST_F(KyvCmdsTest, AttributesAndRatesWaitForAnInitialisedLif)
{
    kyv("eth1_kyv_0")->PcieResetEventHandler(2);
    // The same MTU is accepted on an initialised LIF, so the refusal here comes from the reset and
    // not from the value.
    EXPECT_EQ(run("eth1", 0, set_attr(2, 9000)), VORTA_RC_EINVAL);
    EXPECT_EQ(run("eth1", 0, rate(1, 10)), VORTA_RC_EINVAL);
    EXPECT_EQ(q_control(1), VORTA_RC_EINVAL);
}

TEST_F(KyvCmdsTest, AResetStopsTheQueuesAndMasksTheInterrupts)
{
    ASSERT_EQ(q_control(1), VORTA_RC_SUCCESS);
    chipsim::log_start();
    kyv("eth1_kyv_0")->PcieResetEventHandler(1);
    KyvLif &l = lif();
    EXPECT_EQ(l.lif_pstate.state, LIF_STATE_RESET);
    EXPECT_EQ(l.lif_pstate.port_status, VORTA_PORT_OPER_STATUS_DOWN);
    for (uint8_t t : {KYV_QTYPE_TX_PKT, KYV_QTYPE_RX_PKT}) {
        const auto s = qstate(l, t, 1);
        EXPECT_EQ(s[0], 0);
        EXPECT_EQ(s[12], 0);
        // The status byte is filled with 0xFF at reset, whereas a start brings it back to 0.
        EXPECT_EQ(s[t == KYV_QTYPE_TX_PKT ? 14 : 13], 0xFF);
    }
    size_t cleared = 0;
    for (const auto &c : chipsim::calls()) {
        cleared += c.call == chipsim::call_e::DOORBELL && c.mode == KYV_DB_UPD_CLEAR;
    }
    EXPECT_EQ(cleared, 8u);    // two queues of four types
    // Covers all four interrupts, including 0, 1 and 3, which the start had unmasked.
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_TRUE(masked(i)) << i;
    }
    EXPECT_EQ(api_.count("lif_reset"), 1u);
}

}    // namespace
}    // namespace devemu_test
