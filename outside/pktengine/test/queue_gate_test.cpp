// The engine moves frames only for host queues in Ethernet states: another
// device's state of queue type 0 or 1 (crypto, the admin queues, ...) is
// never read as rings nor written, even with byte 20's bit 7 set.
#include <gtest/gtest.h>

#include "devq/devq.hpp"
#include "engine_fixture.hpp"
#include "lif_counters.hpp"

namespace pktengine::test {

namespace {

constexpr uint32_t UPLINK_PORT = 1, UPLINK_LOGICAL = 0x11010001, UPLINK_TM = 0;
constexpr uint32_t QSTATES_SIZE = QUEUES * 64 + QUEUES * 128;
constexpr uint32_t RING_BYTES = 0x1000;
constexpr uint32_t STATS_BLOCK = uint32_t(LIF_STATS_BLOCK_SIZE);

class QueueGate : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        engine_->attach_uplink(UPLINK_PORT, UPLINK_LOGICAL, UPLINK_TM,
                               [](const frame_t &) { return true; });
        // Something at every ring of queue 0 that a walk would take in.
        const std::vector<uint8_t> filler = pattern(RING_BYTES, 3);
        for (bool rx : {false, true}) {
            host_write(ring_bus(rx, 0), filler.data(), filler.size());
            host_write(cq_bus(rx, 0), filler.data(), filler.size());
        }
        host_write(sg_bus(0), filler.data(), filler.size());
    }

    void write_state(bool rx, const uint8_t *bytes, uint32_t len)
    {
        ASSERT_EQ(sdk::lib::pal_mem_wr(qstate_addr(rx, 0), bytes, len, 0), sdk::lib::PAL_RET_OK);
    }
    void set_state_byte(bool rx, uint32_t off, uint8_t v)
    {
        ASSERT_EQ(sdk::lib::pal_mem_wr(qstate_addr(rx, 0) + off, &v, 1, 0), sdk::lib::PAL_RET_OK);
    }

    // Everything the engine could write for queue 0: the queue states, the
    // LIF's counters and the rings in host memory.
    std::vector<uint8_t> snapshot(void)
    {
        std::vector<uint8_t> all(QSTATES_SIZE + STATS_BLOCK);
        sdk::lib::pal_mem_rd(QSTATES, all.data(), QSTATES_SIZE, 0);
        sdk::lib::pal_mem_rd(LIF_STATS + LIF * uint64_t(STATS_BLOCK), all.data() + QSTATES_SIZE,
                             STATS_BLOCK, 0);
        for (uint64_t bus : {ring_bus(false, 0), cq_bus(false, 0), sg_bus(0), ring_bus(true, 0),
                             cq_bus(true, 0)}) {
            const std::vector<uint8_t> b = host_read(bus, RING_BYTES);
            all.insert(all.end(), b.begin(), b.end());
        }
        return all;
    }

    // Every way the engine reaches queue 0: a transmit notice, a sweep and
    // a frame the tables send to the LIF.
    void reach_queue_zero(void)
    {
        engine_->tx_notice(LIF, 0);
        engine_->sweep();
        g.destinations = {{true, LIF, 0, false}};
        engine_->from_uplink(UPLINK_PORT, frame_to(UCAST_MAC, 64, 1));
    }

    void expect_untouched(void)
    {
        const std::vector<uint8_t> before = snapshot();
        reach_queue_zero();
        EXPECT_TRUE(snapshot() == before) << "the engine wrote for a queue not its own";
        EXPECT_TRUE(g.packets.empty());
        EXPECT_TRUE(g.interrupts.empty());
        EXPECT_EQ(counters_->tx_completions + counters_->rx_completions, 0u);
    }
};

// A crypto submission queue (type 0) as the crypto device writes it: its
// SG ring base at byte 20 has bit 7 (and 5) set, its ring base at 12.
void
crypto_sq_state (uint8_t (&qs)[128])
{
    memset(qs, 0, sizeof(qs));
    qs[0] = FOREIGN_PC;
    qs[5] = 0x11;
    qs[6] = 3;    // pid
    const uint64_t ring = tagged(ring_bus(true, 0)), sg = tagged(sg_bus(0) | 0xA0);
    const uint64_t cq = tagged(cq_bus(true, 0));
    memcpy(qs + 12, &ring, 8);
    memcpy(qs + 20, &sg, 8);
    qs[28] = 10;    // ring size
    qs[29] = 0x04;
    qs[30] = 0x01;
    qs[31] = 1;    // host device
    qs[34] = 0x01;
    qs[35] = 0x05;
    const uint16_t enabled = 0xCBA1;
    memcpy(qs + 62, &enabled, 2);
    memcpy(qs + 72, &cq, 8);
    memcpy(qs + 126, &enabled, 2);
}

// An admin queue (type 1, the crypto driver's) as the admin queue service
// writes it: its interrupt's low byte at 20 has bit 7 set, and a doorbell
// moved its p_index at 8 as it does an Ethernet queue's.
void
admin_state (uint8_t (&qs)[128])
{
    memset(qs, 0, sizeof(qs));
    devq::qstate_s s{};
    s.pc_offset = FOREIGN_PC;
    s.rings = devq::RINGS_ONE;
    s.p_index = 3;
    s.flags = devq::qstate_flags(true, true, false, true);
    s.ring_size = 4;
    s.intr = 0x1A0;
    s.ring_base = tagged(ring_bus(false, 0));
    s.cq_ring_base = tagged(cq_bus(false, 0));
    memcpy(qs, &s, sizeof(s));
}

TEST_F(QueueGate, AnotherDevicesStateIsNeverReadAsRingsNorWritten)
{
    uint8_t qs[128];
    crypto_sq_state(qs);
    ASSERT_TRUE(qs[QS_CFG] & QS_CFG_ENABLE);
    write_state(true, qs, 64);
    admin_state(qs);
    ASSERT_TRUE(qs[QS_CFG] & QS_CFG_ENABLE);
    write_state(false, qs, 128);
    expect_untouched();
    EXPECT_EQ(counters_->drops[DROP_UNKNOWN_LIF], 1u);
}

// Ethernet states the engine still leaves alone: one whose program counter
// is another's (everything else as Q_INIT writes it), and the card's own
// (CFG_HOST clear).
TEST_F(QueueGate, OnlyHostQueuesWithAnEthernetProgramAreServed)
{
    struct case_s {
        const char *name;
        uint32_t off;
        uint8_t tx, rx;
    } cases[] = {
        {"another program", QS_PC, FOREIGN_PC, FOREIGN_PC},
        {"card-local", QS_CFG, QS_CFG_ENABLE | QS_CFG_INTR, QS_CFG_ENABLE | QS_CFG_INTR},
    };
    for (const case_s &c : cases) {
        SCOPED_TRACE(c.name);
        init_queue(false, 0, 4);
        init_queue(true, 0, 4);
        ring_doorbell(false, 0, 3);
        ring_doorbell(true, 0, 3);
        set_state_byte(false, c.off, c.tx);
        set_state_byte(true, c.off, c.rx);
        expect_untouched();
    }
}

// Both of a direction's entries (plain and time-stamping) are Ethernet's.
TEST_F(QueueGate, BothEthernetEntriesAreServed)
{
    for (int entry : {0, 1}) {
        SCOPED_TRACE(entry);
        g = doubles_s{};
        init_queue(false, 0, 4);
        init_queue(true, 0, 4);
        set_state_byte(false, QS_PC, ETH_PCS.tx[entry]);
        set_state_byte(true, QS_PC, ETH_PCS.rx[entry]);
        vorta_txq_desc d{vorta_txq_desc_cmd(VORTA_TXQ_DESC_OPCODE_CSUM_NONE, 0, 0, buf_bus(0)), 60,
                         0, 0, 0};
        host_write(ring_bus(false, 0), &d, sizeof(d));
        ring_doorbell(false, 0, 1);
        vorta_rxq_desc r{};
        r.len = 2048;
        r.addr = buf_bus(1);
        host_write(ring_bus(true, 0), &r, sizeof(r));
        ring_doorbell(true, 0, 1);

        engine_->tx_notice(LIF, 0);
        EXPECT_EQ(g.packets.size(), 1u);
        EXPECT_EQ(qs_u16(false, 0, QS_C_INDEX), 1);
        g.destinations = {{true, LIF, 0, false}};
        const frame_t f = frame_to(UCAST_MAC, 64, 1);
        engine_->from_uplink(UPLINK_PORT, f);
        EXPECT_EQ(host_read(buf_bus(1), f.size()), f);
    }
}

// Until the program counters are known, nothing is served; the next scan
// asks again.
inline bool g_pcs_known = false;

bool
late_eth_pcs (eth_stage0_pcs_s *out)
{
    return g_pcs_known && fake_eth_pcs(out);
}

TEST_F(QueueGate, NothingIsServedUntilTheProgramsAreKnown)
{
    g_pcs_known = false;
    engine_.reset(new engine({&fwd_, fake_tx_frames, fake_rx_view, fake_vlan_strip, fake_raise,
                              late_eth_pcs},
                             {LIF_STATS, counters_}));
    init_queue(false, 0, 4);
    vorta_txq_desc d{vorta_txq_desc_cmd(VORTA_TXQ_DESC_OPCODE_CSUM_NONE, 0, 0, buf_bus(0)), 60, 0,
                     0, 0};
    host_write(ring_bus(false, 0), &d, sizeof(d));
    ring_doorbell(false, 0, 1);
    engine_->sweep();
    EXPECT_TRUE(g.packets.empty());
    EXPECT_EQ(qs_u16(false, 0, QS_C_INDEX), 0);

    g_pcs_known = true;
    engine_->sweep();
    EXPECT_EQ(g.packets.size(), 1u);
    EXPECT_EQ(qs_u16(false, 0, QS_C_INDEX), 1);
}

}    // namespace

}    // namespace pktengine::test
