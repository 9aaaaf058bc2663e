// The data queues' commands as the host-driver simulator sends them on the
// LIF's admin queue, the LIF serving the queue on its loop, down to the
// queue states the chip reads and the RSS the LIF keeps.
#include <gtest/gtest.h>

#include <memory>

#include "adminq/adminq.hpp"
#include "edmaq/edmaq.hpp"
#include "eth_lif_queue_fixture.hpp"
#include "hostsim/admin_queue.hpp"
#include "hostsim/queue_cmds.hpp"

namespace devemu_test {
namespace {

// Plays the host driver's part against a running LIF: commands are placed on the admin queue in
// host memory, the LIF serves them on the shared event loop, and the completions come back the
// same way. The results are then read from the hardware queue states and from the LIF's RSS
// record. Both sides must be given the same ring addresses, size and queue state address. The ring
// constants are host addresses kept apart so that the queues do not overlap.
constexpr uint64_t ADMIN_RING = 0x400000;
constexpr uint64_t ADMIN_CQ = 0x410000;
constexpr uint64_t TX_RING = 0x500000;
constexpr uint64_t TX_CQ = 0x510000;
constexpr uint64_t TX_SG = 0x520000;
constexpr uint64_t RSS_TABLE = 0x530000;
// Ample for a queue polled every millisecond.
constexpr auto WAIT_LIMIT = std::chrono::milliseconds(1000);

// Starts the LIF's admin queue and a simulated driver on the same rings. Commands then take the
// LIF's normal admin path and are not passed straight to a handler.
class EthLifQueueDriver : public EthLifQueueTest {
protected:
    void SetUp() override
    {
        EthLifQueueTest::SetUp();
        EthLif &l = lif(0);
        ASSERT_NE(l.adminq, nullptr);
        // One block holds three queue states side by side: the first two go to the LIF's admin
        // service and the third belongs to the driver's admin queue.
        const uint64_t qstates = l.rareva_region->alloc(3 * AdminQ::QSTATE_SIZE, 64);
        ASSERT_NE(qstates, 0u);
        ASSERT_TRUE(l.adminq->InitService(&l.lif_pstate->adminq, 0, 0, 0, qstates,
                                          qstates + AdminQ::QSTATE_SIZE, nullptr, true));
        const hostsim::adminq_rings rings = {ADMIN_RING, ADMIN_CQ, 4,
                                             qstates + 2 * AdminQ::QSTATE_SIZE};
        // The simulator runs the loop while it waits, since the LIF serves its queue on that same
        // loop and would otherwise make no progress.
        host_ = std::make_unique<hostsim::admin_queue>(hostsim::host_function(LIF_BASE, true),
                                                       rings, hostsim::run_loop(loop_, WAIT_LIMIT));
        // The rings are checked to be cleared before Init points the LIF at them, so that it
        // starts with no leftover entries.
        ASSERT_TRUE(host_->rings_cleared());
        ASSERT_TRUE(l.adminq->Init(ADMIN_RING, ADMIN_CQ, 4, rings.qstate_addr, 0, 0, 0, 0, true,
                                   false, false));
    }
    void TearDown() override
    {
        // The simulator works on the loop and the LIF's queue, so it goes before the base class
        // takes them down.
        host_.reset();
        EthLifQueueTest::TearDown();
    }

    // Returns 0xFF when no completion arrives within the limit, after recording a failure, so a
    // timeout is not mistaken for success.
    uint8_t status_of(const vorta_dev_cmd &cmd)
    {
        const auto comp = host_->run(cmd);
        EXPECT_TRUE(comp.has_value());
        return comp ? comp->status : uint8_t(0xFF);
    }
    // The enable flag is the top bit of byte 20 in the queue state.
    bool tx_enabled(uint32_t qid) { return qstate(ETH_HW_QTYPE_TX, qid, 64)[20] & 0x80; }

    std::unique_ptr<hostsim::admin_queue> host_;
};

TEST_F(EthLifQueueDriver, QInitAndQControlOnTheAdminQueueReachTheQueueState)
{
    hostsim::q_init_s q;
    q.type = VORTA_QTYPE_TXQ;
    q.index = 1;
    // No enable flag is given, so the queue is set up but must stay disabled until Q_CONTROL turns
    // it on.
    q.flags = VORTA_QINIT_F_SG;
    q.ring_size = 6;
    q.ring = TX_RING;
    q.cq_ring = TX_CQ;
    q.sg_ring = TX_SG;
    const auto comp = host_->run(hostsim::q_init_cmd(q));
    ASSERT_TRUE(comp.has_value());
    ASSERT_EQ(comp->status, VORTA_RC_SUCCESS);
    const hostsim::q_hw_s hw = hostsim::q_init_answer(*comp);
    EXPECT_EQ(hw.hw_type, ETH_HW_QTYPE_TX);
    EXPECT_EQ(hw.hw_index, 1u);

    const auto tx = qstate(ETH_HW_QTYPE_TX, 1, 64);
    // The driver sends plain host addresses; the LIF adds its tag before writing them to the queue
    // state.
    EXPECT_EQ(u64_at(tx, 32), TX_RING | HOST_TAG);
    EXPECT_EQ(u64_at(tx, 40), TX_CQ | HOST_TAG);
    EXPECT_EQ(u64_at(tx, 48), TX_SG | HOST_TAG);
    EXPECT_EQ(tx[21], 6);
    EXPECT_FALSE(tx_enabled(1));

    EXPECT_EQ(status_of(hostsim::q_control_cmd(0, VORTA_QTYPE_TXQ, 1, hostsim::Q_ENABLE)),
              VORTA_RC_SUCCESS);
    EXPECT_TRUE(tx_enabled(1));
    EXPECT_EQ(status_of(hostsim::q_control_cmd(0, VORTA_QTYPE_TXQ, 1, hostsim::Q_DISABLE)),
              VORTA_RC_SUCCESS);
    EXPECT_FALSE(tx_enabled(1));

    // The LIF's refusals come back on the admin queue.
    q.index = 2;
    // The spec has two transmit and four receive queues, so transmit index 2 and receive index 4
    // are each the first one out of range.
    EXPECT_EQ(status_of(hostsim::q_init_cmd(q)), VORTA_RC_EQID);
    EXPECT_EQ(status_of(hostsim::q_control_cmd(0, VORTA_QTYPE_RXQ, 4, hostsim::Q_ENABLE)),
              VORTA_RC_EQID);
}

TEST_F(EthLifQueueDriver, RssSetHandsTheLifItsKeyTypesAndTable)
{
    EthLif &l = lif(0);
    // The LIF fetches the table through this queue, so it needs its state before the RSS command
    // is sent.
    const uint64_t qstate = l.rareva_region->alloc(64, 64);
    ASSERT_TRUE(l.edmaq->init(nullptr, qstate, 0, 0, 0));
    uint8_t table[ETHLIF_RSS_INDIR_LEN];
    for (uint32_t i = 0; i < sizeof(table); i++) {
        // Gives 0, 1, 2, 3, 0 and so on with four receive queues: each entry is valid, and
        // neighbours differ, so a shifted copy would show.
        table[i] = static_cast<uint8_t>(i % spec_->rxq_count);
    }
    ASSERT_TRUE(hostsim::host_function(LIF_BASE, true).write(RSS_TABLE, table));
    hostsim::rss_key key;
    for (size_t i = 0; i < key.size(); i++) {
        // Rising bytes make a key taken from the wrong offset fail the comparison.
        key[i] = static_cast<uint8_t>(0xA0 + i);
    }

    EXPECT_EQ(status_of(hostsim::rss_set_cmd(0, 0x15, key, RSS_TABLE)), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.lif_pstate->rss_type, 0x15u);
    EXPECT_EQ(memcmp(l.lif_pstate->rss_key, key.data(), key.size()), 0);
    EXPECT_EQ(memcmp(l.lif_pstate->rss_indir, table, sizeof(table)), 0);
}

}    // namespace
}    // namespace devemu_test
