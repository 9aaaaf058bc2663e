// KYV_CMD_VF_GET_Q_STATE: a quiesced VF's queue and interrupt state saved
// for its driver, the checks before anything is saved, and the records
// derived from the queue states' bytes.
#include <functional>

#include "common/cmd_fields.hpp"
#include "kyv_fixture.hpp"

namespace devemu_test {
namespace {

// A host bus address. saved() reads it under the PF's LIF tag, so the state must land in the PF's
// memory although it describes a VF.
constexpr uint64_t SAVE_BUF = 0x70000;

// Each case starts from an initialised VF with two Tx queues, two Rx queues and four interrupts,
// its LIF down and all its queues reported stopped. That is the state in which a save is accepted,
// so a case only has to change what it wants refused or derived differently.
class KyvSaveTest : public KyvTest {
protected:
    void SetUp() override
    {
        KyvTest::SetUp();
        bring_up(kyv_pf("eth1", 1));
        vf_desc d;
        // One interrupt starts out masked by its driver and the others do not, yet the saved
        // records are expected to be alike.
        d.intrs[2].imr = 1;
        ASSERT_EQ(vf_init(d), VORTA_RC_SUCCESS);
        // Without the stop reports a save answers VORTA_RC_EBUSY.
        stop_all();
    }
    // The programs' stop report of every queue.
    void stop_all() { chip_actor(lif()).report_stops(); }
    // Builds the 28-byte command: opcode at 0, buffer length at 4, address at 8, then the Tx, Rx
    // and interrupt counts at 16, 20 and 24. The width of each put follows its argument's type, so
    // addr has to stay 64 bits wide and the others 32.
    static std::vector<uint8_t> get_q_state(uint32_t len, uint64_t addr = SAVE_BUF,
                                            uint32_t ntx = 2, uint32_t nrx = 2, uint32_t nintr = 4)
    {
        std::vector<uint8_t> r(28);
        r[0] = KYV_CMD_VF_GET_Q_STATE;
        vf_desc::put(r, 4, len);
        vf_desc::put(r, 8, addr);
        vf_desc::put(r, 16, ntx);
        vf_desc::put(r, 20, nrx);
        vf_desc::put(r, 24, nintr);
        return r;
    }
    std::vector<uint8_t> saved(size_t n)
    {
        std::vector<uint8_t> b(n);
        EXPECT_EQ(hostmem::read(hostmem::tagged_addr(SAVE_BUF, pf_hw_lif()), b.data(), n),
                  sdk::SDK_RET_OK);
        return b;
    }
    // Overwrites bytes of queue 0's state, starting at byte at, to stand for what the programs
    // would have left there.
    void set(uint8_t qtype, uint32_t at, std::initializer_list<uint8_t> bytes)
    {
        const std::vector<uint8_t> b(bytes);
        sdk::lib::pal_mem_wr(lif().QstateAddr(qtype, 0) + at, b.data(), b.size(), 0);
    }
};

// 8 x 2 + 14 x 2 + 8 x 4 bytes.
constexpr uint32_t BLOB = 76;

TEST_F(KyvSaveTest, TheSavedStateIsWhatVfInitGaveAndTheLifIsReset)
{
    vorta_dev_cmd_comp comp{};
    std::vector<uint8_t> data;
    ASSERT_EQ(run("eth1", 0, get_q_state(BLOB), data, &comp), VORTA_RC_SUCCESS);
    const vf_desc::txq t;
    const vf_desc::rxq r;
    // Starts empty and grows with each put, so the final comparison covers the length as well as
    // the bytes.
    std::vector<uint8_t> expect;
    for (int q = 0; q < 2; q++) {
        vf_desc::put<uint16_t>(expect, 8 * q, t.pindex);
        vf_desc::put<uint16_t>(expect, 8 * q + 2, t.cindex);
        vf_desc::put<uint16_t>(expect, 8 * q + 4, t.comp_pindex);
        vf_desc::put<uint8_t>(expect, 8 * q + 6, 1);
        vf_desc::put<uint8_t>(expect, 8 * q + 7, 0);
    }
    for (int q = 0; q < 2; q++) {
        // Two Tx records of 8 bytes come first, so the Rx records of 14 bytes start at 16 and 30,
        // and the interrupts at 44.
        const size_t o = 16 + 14 * q;
        vf_desc::put<uint16_t>(expect, o, r.r1_pindex);
        vf_desc::put<uint16_t>(expect, o + 2, r.r1_cindex);
        vf_desc::put<uint16_t>(expect, o + 4, 0);
        vf_desc::put<uint16_t>(expect, o + 6, 0);
        vf_desc::put<uint16_t>(expect, o + 8, r.comp_pindex);
        vf_desc::put<uint8_t>(expect, o + 10, 1);
        vf_desc::put<uint8_t>(expect, o + 11, 0);
        vf_desc::put<uint8_t>(expect, o + 12, 1);
        vf_desc::put<uint8_t>(expect, o + 13, 0);
    }
    // Restored masked, none pending: the save masks them all afterwards.
    for (int i = 0; i < 4; i++) {
        vf_desc::put<uint32_t>(expect, 44 + 8 * i, 1);
        vf_desc::put<uint32_t>(expect, 44 + 8 * i + 4, 1);
    }
    EXPECT_EQ(saved(BLOB), expect);
    EXPECT_EQ(comp.data[2], 16);    // completion bytes 4 and 6: Rx and interrupt offsets
    EXPECT_EQ(comp.data[4], 44);
    EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_RESET);
    EXPECT_TRUE(kyv("eth1_kyv_0")->IsDevQuiesced());
    // A save can be done once: after it the VF is reset, and both a statistics request and a
    // second save are refused.
    EXPECT_EQ(run("eth1", 0, {KYV_CMD_VF_GET_Q_STATS_AND_STATUS}), VORTA_RC_EINVAL);
    EXPECT_EQ(run("eth1", 0, get_q_state(BLOB)), VORTA_RC_EINVAL);
}

// Nothing is saved, and the LIF is not reset, when the command does not fit
// the LIF or a queue still runs.
TEST_F(KyvSaveTest, ARefusedSaveLeavesTheLifAsItWas)
{
    // Each row breaks one rule. 75 bytes is one short of BLOB, while the other rows offer 4096 so
    // that the buffer length cannot be the reason for the refusal.
    const struct {
        const char *what;
        std::vector<uint8_t> cmd;
        status_code_t status;
    } cases[] = {
        {"buffer a byte short", get_q_state(BLOB - 1), VORTA_RC_ENOSPC},
        {"three Tx queues", get_q_state(4096, SAVE_BUF, 3), VORTA_RC_EINVAL},
        {"interrupts beyond the LIF's", get_q_state(4096, SAVE_BUF, 2, 2, 255), VORTA_RC_EINVAL},
        {"address bit 52", get_q_state(4096, SAVE_BUF | 1ull << 52), VORTA_RC_ENOSUPP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run("eth1", 0, c.cmd), c.status);
        EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_DOWN);
        // A save would have put Tx queue 0's first two indexes in these four bytes.
        EXPECT_EQ(saved(4), std::vector<uint8_t>(4));
    }
    const uint8_t running = 0;
    // Clearing this byte of one Rx queue's packet state makes it count as running, which is enough
    // to refuse the whole save. Reporting the stops again lets the same command through.
    sdk::lib::pal_mem_wr(lif().QstateAddr(KYV_QTYPE_RX_PKT, 1) + 13, &running, 1, 0);
    EXPECT_EQ(run("eth1", 0, get_q_state(BLOB)), VORTA_RC_EBUSY);
    EXPECT_EQ(lif().lif_pstate.state, LIF_STATE_DOWN);
    stop_all();
    EXPECT_EQ(run("eth1", 0, get_q_state(BLOB)), VORTA_RC_SUCCESS);
}

TEST_F(KyvSaveTest, ConsumersComeFromThePrefetchStateOrTheSopEntry)
{
    const uint64_t tx_sop = lif().kyv_tx_sop_queue_base, rx_sop = lif().kyv_rx_sop_queue_base;
    const uint8_t tx_entry[2] = {0x12, 0x34}, rx_entry[4] = {0, 0, 0x13, 0x57};
    // Fills entry 3 of each SOP queue, at 16 bytes per Tx entry and 4 per Rx entry. Read high byte
    // first, 0x1234 is expected to give Tx consumer 0x123, its upper 12 bits, and 0x1357 to give
    // Rx consumer 0x357, its lower 12.
    sdk::lib::pal_mem_wr(tx_sop + 16 * 3, tx_entry, 2, 0);
    sdk::lib::pal_mem_wr(rx_sop + 4 * 3, rx_entry, 4, 0);
    // The rows build on each other: nothing is reset between them, so the last one still has the
    // pending Rx descriptor and must take its consumers from the SOP entries all the same.
    const struct {
        const char *what;
        std::function<void()> change;
        uint16_t tx_cons, rx_cons;
        uint8_t tx_gen, rx_gen;
    } cases[] = {
        {"indexes equal", [] {}, 2, 4, 1, 1},
        {"Rx descriptor pending", [&] { set(KYV_QTYPE_RX_PREF, 26, {0, 0, 0x1A, 0x22}); }, 2,
         0xA22, 1, 0},
        {"indexes differ: the SOP entries", [&] {
             set(KYV_QTYPE_TX_PKT, 10, {3, 0});
             set(KYV_QTYPE_RX_PKT, 10, {3, 0});
         },
         0x123, 0x357, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        uint8_t tx[8] = {}, rx[14] = {};
        lif().SaveTxQState(0, tx);
        lif().SaveRxQState(0, rx);
        EXPECT_EQ(rec_get<uint16_t>(tx, 2), c.tx_cons);
        EXPECT_EQ(rec_get<uint16_t>(rx, 2), c.rx_cons);
        // A generation is inverted when the index at 10-11 is below the
        // consumer found.
        EXPECT_EQ(tx[6], c.tx_gen);
        // In the second row only Rx flips, as its consumer 0xA22 lies above the index. In the last
        // row the index is 3, below both 0x123 and 0x357, so both generations become 0.
        EXPECT_EQ(rx[10], c.rx_gen);
    }
}

}    // namespace
}    // namespace devemu_test
