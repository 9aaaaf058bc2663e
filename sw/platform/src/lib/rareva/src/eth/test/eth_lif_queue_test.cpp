// A LIF's queues: Q_IDENTIFY, the checks of Q_INIT and the queue states it
// writes, Q_CONTROL, and what acts on all queues at once.
#include <gtest/gtest.h>

#include "eth_lif_queue_fixture.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"

namespace devemu_test {
namespace {

using chipsim::call_e::P4PLUS_INVALIDATE_CACHE;

TEST_F(EthLifQueueTest, IdentifyAnswersByTypeAndVersion)
{
    // The driver's version goes in and the device's comes out: receive 2 and transmit 3 come back
    // as asked, while receive 7, transmit 4 and admin 3 fall back to 0. The transmit descriptor
    // sizes follow the answered version, 256 bytes with 15 elements at 3 but 128 with 8 at 0.
    struct {
        uint8_t type, ver;
        uint64_t lif_features;
        uint8_t version, supported;
        uint64_t features;
        uint16_t sg_desc_sz, max_sg_elems;
        status_code_t status;
    } cases[] = {
        {VORTA_QTYPE_ADMINQ, 3, 0, 0, 0x01, 1, 0, 0, VORTA_RC_SUCCESS},
        {VORTA_QTYPE_RXQ, 2, 0, 2, 0x03, 15, 128, 8, VORTA_RC_SUCCESS},
        {VORTA_QTYPE_RXQ, 7, VORTA_ETH_HW_TIMESTAMP, 0, 0x03, 3 | 0x10020, 128, 8,
         VORTA_RC_SUCCESS},
        {VORTA_QTYPE_TXQ, 3, 0, 3, 0x07, 15, 256, 15, VORTA_RC_SUCCESS},
        {VORTA_QTYPE_TXQ, 4, 0, 0, 0x07, 3, 128, 8, VORTA_RC_SUCCESS},
        {VORTA_QTYPE_EQ, 0, 0, 0, 0, 0, 0, 0, VORTA_RC_EINVAL},
    };
    for (const auto &c : cases) {
        // The receive queue's feature answer depends on what the LIF has negotiated, so it is set
        // before the command runs.
        lif(0).lif_pstate->features = c.lif_features;
        vorta_q_identify_cmd cmd{};
        cmd.opcode = VORTA_CMD_Q_IDENTIFY;
        cmd.type = c.type;
        cmd.ver = c.ver;
        vorta_q_identify_comp comp{};
        uint8_t resp[1912];
        // A pattern that is not zero, so the check of the last byte below shows that the handler
        // wrote the response through to its end.
        memset(resp, 0xAA, sizeof(resp));
        EXPECT_EQ(lif(0).CmdHandler(&cmd, nullptr, &comp, resp), c.status);
        // A refused type promises nothing about the response, so only its status is compared.
        if (c.status != VORTA_RC_SUCCESS) {
            continue;
        }
        vorta_q_identity id;
        memcpy(&id, resp, sizeof(id));
        EXPECT_EQ(comp.ver, c.version);
        EXPECT_EQ(id.version, c.version);
        EXPECT_EQ(id.supported, c.supported);
        EXPECT_EQ(id.features, c.features) << int(c.type) << " " << int(c.ver);
        EXPECT_EQ(id.sg_desc_sz, c.sg_desc_sz);
        EXPECT_EQ(id.max_sg_elems, c.max_sg_elems);
        EXPECT_EQ(resp[sizeof(resp) - 1], 0);
    }
}

TEST_F(EthLifQueueTest, IdentifyOfAManagementLifsTransmitQueueIsVersionZero)
{
    // An ordinary LIF answers 3 to this same request, as the table above shows; the type alone
    // brings it down to 0.
    lif(0).hal_lif_info.type = 4;
    vorta_q_identify_cmd cmd{};
    cmd.opcode = VORTA_CMD_Q_IDENTIFY;
    cmd.type = VORTA_QTYPE_TXQ;
    cmd.ver = 3;
    auto comp = run<vorta_q_identify_cmd, vorta_q_identify_comp>(cmd);
    EXPECT_EQ(comp.ver, 0);
}

// The first failing check answers, and the queue state is left as it was.
TEST_F(EthLifQueueTest, InitChecksRunInOrder)
{
    const uint16_t EQ = VORTA_QINIT_F_EQ, IRQ = VORTA_QINIT_F_IRQ, CMB = VORTA_QINIT_F_CMB;
    // Rows start from q_init's valid command for queue 0. The intr_index field has two meanings:
    // with the EQ flag it is an event queue, where 2 is one past the two that exist, and with the
    // IRQ flag an interrupt, where 4 is too high although 3 is accepted in ReceiveQueueState.
    struct {
        const char *name;
        uint8_t type, ver;
        uint16_t flags;
        void (*edit)(vorta_q_init_cmd &);
        status_code_t status;
    } cases[] = {
        {"eq and irq", VORTA_QTYPE_RXQ, 1, EQ | IRQ, nullptr, VORTA_RC_EQID},
        {"eq at version 0", VORTA_QTYPE_RXQ, 0, EQ, nullptr, VORTA_RC_ENOSUPP},
        {"tx eq at version 1", VORTA_QTYPE_TXQ, 1, EQ, nullptr, VORTA_RC_ENOSUPP},
        {"rx version 3", VORTA_QTYPE_RXQ, 3, 0, nullptr, VORTA_RC_ENOSUPP},
        {"bad qid", VORTA_QTYPE_RXQ, 0, 0, [](vorta_q_init_cmd &c) { c.index = 4; },
         VORTA_RC_EQID},
        {"bad eq id", VORTA_QTYPE_RXQ, 1, EQ, [](vorta_q_init_cmd &c) { c.intr_index = 2; },
         VORTA_RC_EQID},
        {"bad intr", VORTA_QTYPE_TXQ, 0, IRQ, [](vorta_q_init_cmd &c) { c.intr_index = 4; },
         VORTA_RC_ERROR},
        {"ring size 1", VORTA_QTYPE_RXQ, 0, 0, [](vorta_q_init_cmd &c) { c.ring_size = 1; },
         VORTA_RC_ERROR},
        {"ring beyond 2^52", VORTA_QTYPE_RXQ, 0, 0,
         [](vorta_q_init_cmd &c) { c.ring_base = 1ull << 52; }, VORTA_RC_EINVAL},
        {"hwstamp without the lif's", VORTA_QTYPE_RXQ, 0, 0,
         [](vorta_q_init_cmd &c) { c.features = VORTA_RXQ_F_HWSTAMP | VORTA_Q_F_2X_CQ_DESC; },
         VORTA_RC_ENOSUPP},
        // 256 descriptors of 16 bytes from 0x100 run past a 4 KiB CMB.
        {"cmb beyond its size", VORTA_QTYPE_RXQ, 2, CMB,
         [](vorta_q_init_cmd &c) { c.ring_base = 0x100, c.ring_size = 8; }, VORTA_RC_EINVAL},
        {"cmb at version 1", VORTA_QTYPE_RXQ, 1, CMB,
         [](vorta_q_init_cmd &c) { c.ring_base = 0x100, c.ring_size = 8; }, VORTA_RC_ENOSUPP},
        {"cmb within its size", VORTA_QTYPE_TXQ, 3, CMB,
         [](vorta_q_init_cmd &c) { c.ring_base = 0, c.ring_size = 8; }, VORTA_RC_SUCCESS},
        {"tx without cq ring", VORTA_QTYPE_TXQ, 0, 0,
         [](vorta_q_init_cmd &c) { c.cq_ring_base = 0; }, VORTA_RC_EINVAL},
        {"rx without cq ring", VORTA_QTYPE_RXQ, 0, 0,
         [](vorta_q_init_cmd &c) { c.cq_ring_base = 0; }, VORTA_RC_SUCCESS},
        {"sg without its ring", VORTA_QTYPE_RXQ, 0, VORTA_QINIT_F_SG, nullptr, VORTA_RC_EINVAL},
        {"unknown type", 5, 0, 0, nullptr, VORTA_RC_EINVAL},
    };
    for (const auto &c : cases) {
        vorta_q_init_cmd cmd = q_init(c.type, 0, c.flags, c.ver);
        if (c.edit != nullptr) {
            c.edit(cmd);
        }
        // The hardware type whose state is watched. Types other than transmit, the unknown 5
        // included, watch receive queue 0.
        const uint8_t hw_type = c.type == VORTA_QTYPE_TXQ ? 1 : 0;
        // Taken before the command, so a check that fails after part of the state was written
        // would show up as a difference.
        auto before = qstate(hw_type, 0, 64);
        EXPECT_EQ(status_of(cmd), c.status) << c.name;
        if (c.status != VORTA_RC_SUCCESS) {
            EXPECT_EQ(qstate(hw_type, 0, 64), before) << c.name;
        }
        // Rows share queue 0. Resetting it keeps a row that succeeds from handing its state or
        // completion buffer to the next one.
        lif(0).ResetQueues(hw_type);
    }
}

TEST_F(EthLifQueueTest, InitRefusesAnUninitialisedLifAndAnEnabledQueue)
{
    // The enable flag in Q_INIT itself is enough to make the queue count as running; no Q_CONTROL
    // is needed before the second command is refused.
    EXPECT_EQ(status_of(q_init(VORTA_QTYPE_RXQ, 1, VORTA_QINIT_F_ENA)), VORTA_RC_SUCCESS);
    auto running = qstate(0, 1, 64);
    EXPECT_EQ(status_of(q_init(VORTA_QTYPE_RXQ, 1)), VORTA_RC_ERROR);
    EXPECT_EQ(qstate(0, 1, 64), running);
    EXPECT_EQ(log_.count("eth0: Rx qid 1 cannot be initialized when enabled"), 1u);

    // Transmit queue 0 was never enabled, so the LIF's state is the one thing left that can cause
    // this refusal.
    lif(0).lif_pstate->state = LIF_STATE_CREATED;
    EXPECT_EQ(status_of(q_init(VORTA_QTYPE_TXQ, 0)), VORTA_RC_ERROR);
}

TEST_F(EthLifQueueTest, ReceiveQueueState)
{
    lif(0).lif_pstate->features = 0x20000;
    // The cfg column is byte 20 of the state. The enable flag puts 0x80 in it, as in 0xA5, and the
    // event queue row has 0x08 on top of the plain 0x21. In that row intr is an offset into the
    // receive EQ table, 1 * 16 for event queue 1, and not an interrupt number.
    struct {
        uint16_t flags;
        uint8_t ver;
        uint64_t features;
        uint8_t rings, cq_desc, cfg;
        uint64_t intr;
    } cases[] = {
        // No interrupt asked for: the queue's own, intr_base + 1 + index.
        {0, 0, 0, 0x31, 0x44, 0x21, 0 + 1 + 2},
        {VORTA_QINIT_F_IRQ | VORTA_QINIT_F_ENA, 0, VORTA_Q_F_2X_CQ_DESC, 0x31, 0x45, 0xA5, 3},
        {VORTA_QINIT_F_EQ, 1, 0, 0x32, 0x44, 0x29, 16},
    };
    for (const auto &c : cases) {
        vorta_q_init_cmd cmd = q_init(VORTA_QTYPE_RXQ, 2, c.flags, c.ver);
        cmd.intr_index = (c.flags & VORTA_QINIT_F_EQ) ? 1 : 3;
        cmd.features = c.features;
        // Restarted per row, so the previous row's ResetQueues does not appear among the calls
        // compared at the end of this one.
        chipsim::log_start();
        auto comp = run(cmd);
        EXPECT_EQ(comp.status, VORTA_RC_SUCCESS);
        EXPECT_EQ(comp.hw_index, 2u);
        EXPECT_EQ(comp.hw_type, 0);

        auto qs = qstate(0, 2, 64);
        // Wider completions need a different entry point in the receive program, so the first byte
        // of the state changes with the feature.
        const char *label = c.features ? "hwstamp_eth_rx_stage0" : "__eth_rx_app_header_trampoline";
        EXPECT_EQ(qs[0], pc_offset("rxdma_stage0.bin", label));
        EXPECT_EQ(qs[5], c.rings);
        EXPECT_EQ(qs[6], 5);
        EXPECT_EQ(u32_at(qs, 12), 0xFFFFFFFFu);
        EXPECT_EQ(qs[20], c.cfg) << int(c.flags);
        EXPECT_EQ(qs[21], 4);
        EXPECT_EQ(qs[26], 0x80);
        EXPECT_EQ(qs[27], c.cq_desc);
        EXPECT_EQ(qs[28], 0x78);
        EXPECT_EQ(qs[29], 0x80);
        EXPECT_EQ(u64_at(qs, 32), HOST_RING | HOST_TAG);
        EXPECT_EQ(u64_at(qs, 40), (HOST_RING + 0x1000) | HOST_TAG);
        // The scatter-gather ring address, zero because no row sets that flag.
        EXPECT_EQ(u64_at(qs, 48), 0u);
        // With an event queue the state names the card address of the queue's EQ entry; otherwise
        // it holds the interrupt number itself.
        const uint64_t intr = (c.flags & VORTA_QINIT_F_EQ) ? res_[0].rx_eq_base + c.intr : c.intr;
        EXPECT_EQ(u64_at(qs, 56), intr);

        // The completion buffer: a zeroed 64-byte block, its index big-endian.
        const uint64_t buf = (uint64_t(qs[16]) << 24 | qs[17] << 16 | qs[18] << 8 | qs[19]) * 64;
        // Block 0 would mean that the state names no buffer.
        EXPECT_NE(buf, 0u);
        EXPECT_EQ(card(buf, 64), std::vector<uint8_t>(64, 0));
        const uint64_t addr = qstate_addr(0, 2);
        // The buffer's invalidation comes before the state's. The two also differ in mode: 1 for
        // the buffer, 7 for the state.
        EXPECT_EQ(chip_calls(P4PLUS_INVALIDATE_CACHE),
                  (std::vector<std::vector<uint64_t>>{{buf, 64, 1}, {addr, 64, 7}}));
        // The second row leaves the queue enabled, and Q_INIT refuses an enabled queue, so the
        // third row would fail without this.
        lif(0).ResetQueues(0);
    }
}

TEST_F(EthLifQueueTest, TransmitQueueState)
{
    // Both rows send the same scatter-gather ring and interrupt. Without the flags the state holds
    // 0 for both, so a transmit queue does not fall back on an interrupt of its own as a receive
    // queue does.
    struct {
        uint8_t ver;
        uint16_t flags;
        uint8_t sg_byte;
        uint64_t sg_ring, intr;
    } cases[] = {
        {0, 0, 0x70, 0, 0},
        {1, VORTA_QINIT_F_SG | VORTA_QINIT_F_IRQ, 0x80, 0x30000 | HOST_TAG, 2},
    };
    for (const auto &c : cases) {
        vorta_q_init_cmd cmd = q_init(VORTA_QTYPE_TXQ, 1, c.flags, c.ver);
        cmd.sg_ring_base = 0x30000;
        cmd.intr_index = 2;
        chipsim::log_start();
        auto comp = run(cmd);
        EXPECT_EQ(comp.status, VORTA_RC_SUCCESS);
        EXPECT_EQ(comp.hw_type, 1);
        // A transmit state is read as 128 bytes, twice the receive state, and is invalidated in
        // one call of that length.
        auto qs = qstate(1, 1, 128);
        EXPECT_EQ(qs[0], pc_offset("txdma_stage0.bin", "__eth_tx_fetch_desc_trampoline"));
        EXPECT_EQ(qs[5], 0x31);
        // Where a receive state keeps the index of its completion buffer, a transmit state holds
        // zero.
        EXPECT_EQ(u32_at(qs, 16), 0u);
        EXPECT_EQ(qs[26], 0x80);
        EXPECT_EQ(qs[27], 0);
        EXPECT_EQ(qs[28], 0x44);
        EXPECT_EQ(qs[29], c.sg_byte);
        EXPECT_EQ(u64_at(qs, 48), c.sg_ring);
        EXPECT_EQ(u64_at(qs, 56), c.intr);
        EXPECT_EQ(chip_calls(P4PLUS_INVALIDATE_CACHE),
                  (std::vector<std::vector<uint64_t>>{{qstate_addr(1, 1), 128, 2}}));
        lif(0).ResetQueues(1);
    }
}

TEST_F(EthLifQueueTest, EventQueueStateInBothTables)
{
    // One command fills entry 1 in both tables. The receive side takes ring_base as its ring and
    // the transmit side takes cq_ring_base, so the two never share a ring.
    vorta_q_init_cmd cmd = q_init(VORTA_QTYPE_EQ, 1, VORTA_QINIT_F_IRQ | VORTA_QINIT_F_ENA);
    cmd.intr_index = 2;
    auto comp = run(cmd);
    EXPECT_EQ(comp.status, VORTA_RC_SUCCESS);
    EXPECT_EQ(comp.hw_type, 15);
    for (auto [table, ring] : {std::pair{res_[0].rx_eq_base, HOST_RING},
                               std::pair{res_[0].tx_eq_base, HOST_RING + 0x1000}}) {
        auto eq = card(table + 16, 16);
        EXPECT_EQ(u64_at(eq, 0), ring | HOST_TAG);
        EXPECT_EQ(eq[8], 4);
        // 0x80 is the enable bit and 0x40 comes with the IRQ flag; an event queue enabled without
        // that flag shows 0x80 alone.
        EXPECT_EQ(eq[9], 0xC0);
        EXPECT_EQ(eq[12], 1);
        EXPECT_EQ(eq[14], 2);    // intr_base 0 + 2
    }
    // The log has run since SetUp, so these are all the invalidations so far. The modes differ by
    // side: 1 for the receive table, 2 for the transmit table.
    EXPECT_EQ(chip_calls(P4PLUS_INVALIDATE_CACHE),
              (std::vector<std::vector<uint64_t>>{{res_[0].rx_eq_base + 16, 16, 1},
                                                  {res_[0].tx_eq_base + 16, 16, 2}}));

    // Disabling clears 0x80 and leaves the interrupt bit, so the entry goes from 0xC0 to 0x40 in
    // both tables.
    EXPECT_EQ(lif(0).EdmaQControl(1, false), VORTA_RC_SUCCESS);
    EXPECT_EQ(card(res_[0].rx_eq_base + 16, 16)[9], 0x40);
    EXPECT_EQ(card(res_[0].tx_eq_base + 16, 16)[9], 0x40);
    // The spec has two event queues, so index 2 is the first one out of range.
    EXPECT_EQ(lif(0).EdmaQControl(2, true), VORTA_RC_EQID);
}

TEST_F(EthLifQueueTest, AdminAndNotifyQueuesGoToTheirServices)
{
    // These queues are run by services in the device, so the test looks at the recorded call to
    // the service and not at a queue state on the card.
    callrecord::log_start();
    vorta_q_init_cmd notify = q_init(VORTA_QTYPE_NOTIFYQ, 0, VORTA_QINIT_F_ENA);
    auto comp = run(notify);
    EXPECT_EQ(comp.status, VORTA_RC_SUCCESS);
    EXPECT_EQ(comp.hw_type, 7);
    EXPECT_TRUE(lif(0).notify_enabled);
    auto inits = callrecord::calls("NotifyQ::Init");
    // Stops the test if no call was recorded, since inits[0] is read next. The ring is 64 bytes
    // long and ends at 0x10040, which rounds up to 0x11000.
    ASSERT_EQ(inits.size(), 1u);
    // 16 descriptors of 4 bytes after 0x10000, on the next page.
    EXPECT_NE(inits[0].args.find("ring=0x11000 "), std::string::npos) << inits[0].args;

    comp = run(q_init(VORTA_QTYPE_ADMINQ, 0, VORTA_QINIT_F_ENA));
    EXPECT_EQ(comp.status, VORTA_RC_SUCCESS);
    EXPECT_EQ(comp.hw_type, 2);
    // The LIF has one queue of each kind, so index 1 is already out of range for both.
    EXPECT_EQ(status_of(q_init(VORTA_QTYPE_ADMINQ, 1)), VORTA_RC_EQID);
    EXPECT_EQ(status_of(q_init(VORTA_QTYPE_NOTIFYQ, 1)), VORTA_RC_EQID);
    EXPECT_EQ(status_of(q_init(VORTA_QTYPE_ADMINQ, 0, 0, 1)), VORTA_RC_ENOSUPP);
}

TEST_F(EthLifQueueTest, ControlSwitchesTheEnableBitAndCountsQueues)
{
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_TXQ, 1)), VORTA_RC_SUCCESS);
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_RXQ, 0)), VORTA_RC_SUCCESS);
    EthLif &l = lif(0);
    // The two inits above also invalidate caches; restarting here leaves only the calls of the
    // steps below.
    chipsim::log_start();
    // The active column follows changes of the enable bit, not commands: a second enable adds
    // nothing, and a refused step leaves the count as it was. Types 9 and 6 are both refused, but
    // with different codes.
    struct {
        uint8_t type;
        uint32_t qid;
        uint8_t oper;
        status_code_t status;
        uint32_t active;
    } steps[] = {
        {VORTA_QTYPE_TXQ, 1, 1, VORTA_RC_SUCCESS, 1},
        {VORTA_QTYPE_TXQ, 1, 1, VORTA_RC_SUCCESS, 1},    // already on: not counted again
        {VORTA_QTYPE_TXQ, 1, 2, VORTA_RC_SUCCESS, 1},    // neither: the bit stays
        {VORTA_QTYPE_RXQ, 0, 1, VORTA_RC_SUCCESS, 2},
        {VORTA_QTYPE_RXQ, 0, 0, VORTA_RC_SUCCESS, 1},
        {VORTA_QTYPE_RXQ, 4, 1, VORTA_RC_EQID, 1},
        {9, 0, 1, VORTA_RC_EQTYPE, 1},
        {6, 0, 1, VORTA_RC_ERROR, 1},
    };
    for (const auto &s : steps) {
        EXPECT_EQ(q_control(s.type, s.qid, s.oper), s.status) << int(s.type) << " " << int(s.oper);
        EXPECT_EQ(l.lif_pstate->active_q_cnt, s.active) << int(s.type) << " " << int(s.oper);
    }
    // Transmit queue 1 was never switched off, so it alone is still enabled and keeps the LIF from
    // being quiesced.
    EXPECT_EQ(enabled(l, 1, 2), (std::vector<bool>{false, true}));
    EXPECT_EQ(enabled(l, 0, 4), (std::vector<bool>(4, false)));
    EXPECT_FALSE(l.IsLifQuiesced());

    // The transmit queue's enables rang its doorbell; oper 2 rewrote the
    // byte and invalidated the cache like the others.
    EXPECT_EQ(doorbells(), (std::vector<std::vector<uint64_t>>{{LIF_BASE, 1, 1, 1u << 24},
                                                               {LIF_BASE, 1, 1, 1u << 24}}));
    // One for each of the five steps that succeed, including the repeated enable and oper 2. The
    // three refused steps reach no queue state.
    EXPECT_EQ(chip_calls(P4PLUS_INVALIDATE_CACHE).size(), 5u);
}

TEST_F(EthLifQueueTest, QuiesceNamesAQueueStillEnabled)
{
    EthLif &l = lif(0);
    // With no queue enabled there is nothing to wait for, so quiescing succeeds at once.
    EXPECT_EQ(l.LifQuiesce(), VORTA_RC_SUCCESS);
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_TXQ, 1, VORTA_QINIT_F_ENA)), VORTA_RC_SUCCESS);
    // Quiescing does not disable the queue itself: it fails and logs the queue's name, and
    // succeeds as a check only after the driver's own Q_CONTROL.
    EXPECT_EQ(l.LifQuiesce(), VORTA_RC_ERROR);
    EXPECT_EQ(log_.count("eth0: Tx qid 1 is not disabled"), 1u);
    EXPECT_EQ(q_control(VORTA_QTYPE_TXQ, 1, 0), VORTA_RC_SUCCESS);
    EXPECT_TRUE(l.IsLifQuiesced());
}

TEST_F(EthLifQueueTest, ResetQueuesFreesTheCompletionBuffers)
{
    EthLif &l = lif(0);
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_RXQ, 0, VORTA_QINIT_F_ENA)), VORTA_RC_SUCCESS);
    auto qs = qstate(0, 0, 64);
    // The state holds a block index in big-endian order and blocks are 64 bytes, so an index of
    // 0x100 would mean card address 0x4000.
    const uint64_t buf = (uint64_t(qs[16]) << 24 | qs[17] << 16 | qs[18] << 8 | qs[19]) * 64;
    // Checked while the queue is live, so the later check that the block is available shows that
    // the reset freed it.
    EXPECT_FALSE(l.eth_dcache_region->is_available(buf, 64));

    chipsim::log_start();
    EXPECT_EQ(l.ResetQueues(0), VORTA_RC_SUCCESS);
    qs = qstate(0, 0, 64);
    EXPECT_EQ(qs[0], 0);
    // Initialising a receive queue puts 0x31 or 0x32 here; 0x10 is the value of a queue that has
    // been reset.
    EXPECT_EQ(qs[5], 0x10);
    EXPECT_EQ(qs[20], 0);
    // The index must go together with the buffer. A later Q_INIT keeps the buffer that the state
    // names, so a stale index would claim a block that may belong to another queue by then.
    EXPECT_EQ(u32_at(qs, 16), 0u);
    EXPECT_TRUE(l.eth_dcache_region->is_available(buf, 64));
    auto rung = doorbells();
    // The reset covers the whole type: all four receive queues get a doorbell, though only queue 0
    // was initialised. The last one carries queue 3 as 3 << 24.
    ASSERT_EQ(rung.size(), 4u);
    EXPECT_EQ(rung[3], (std::vector<uint64_t>{LIF_BASE, 0, 2, 3u << 24}));
    EXPECT_EQ(l.ResetQueues(5), VORTA_RC_ERROR);
}

// A second Q_INIT of a disabled receive queue keeps the buffer its state
// names instead of leaking it for a new one.
TEST_F(EthLifQueueTest, ReinitKeepsTheQueuesCompletionBuffer)
{
    // Reads the state afresh on each call, so the values compared are what the last Q_INIT wrote
    // and not a copy from before it.
    auto buffer_of = [&] {
        auto qs = qstate(0, 0, 64);
        return (uint64_t(qs[16]) << 24 | qs[17] << 16 | qs[18] << 8 | qs[19]) * 64;
    };
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_RXQ, 0)), VORTA_RC_SUCCESS);
    const uint64_t first = buffer_of();
    // Allowed because the first command left out the enable flag.
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_RXQ, 0)), VORTA_RC_SUCCESS);
    EXPECT_EQ(buffer_of(), first);

    // After a restart the region no longer holds it: it is taken again, so
    // no other queue can be handed the same block.
    lif(0).eth_dcache_region->free(first);
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_RXQ, 0)), VORTA_RC_SUCCESS);
    EXPECT_EQ(buffer_of(), first);
    // The same address in the state is not enough: the region must also count the block as taken
    // again.
    EXPECT_FALSE(lif(0).eth_dcache_region->is_available(first, 64));
}

TEST_F(EthLifQueueTest, UpgradeRepointsAndSwitchesTheQueues)
{
    EthLif &l = lif(0);
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_RXQ, 1)), VORTA_RC_SUCCESS);
    // Stands in for an entry point left by the program that ran before the upgrade, so the check
    // below passes only if QueueConfigUpdate writes the byte again.
    sdk::lib::pal_memset(qstate_addr(0, 1), 0xEE, 1, 0);
    EXPECT_EQ(l.QueueConfigUpdate(), sdk::SDK_RET_OK);
    EXPECT_EQ(qstate(0, 1, 1)[0], pc_offset("rxdma_stage0.bin", "__eth_rx_app_header_trampoline"));

    l.lif_pstate->features = 0x40000;
    EXPECT_EQ(l.UpdateQFeatures(), VORTA_RC_SUCCESS);
    // Receive queue 3 was never initialised here, so the update reaches queues that the driver has
    // not set up.
    EXPECT_EQ(qstate(0, 3, 64)[29], 0x80);

    // Enabled without an interrupt, so byte 9 of its entry is 0x80 when on and 0 when off.
    ASSERT_EQ(status_of(q_init(VORTA_QTYPE_EQ, 0, VORTA_QINIT_F_ENA)), VORTA_RC_SUCCESS);
    EXPECT_EQ(l.UpdateQStatus(false), sdk::SDK_RET_OK);
    EXPECT_FALSE(l.notify_enabled);
    EXPECT_EQ(card(res_[0].rx_eq_base, 16)[9], 0);
    // Hardware type 2 is the admin queue, whose enable bit is in byte 17. No Q_INIT was sent for
    // it, yet UpdateQStatus switches it both ways along with the event queues.
    EXPECT_EQ(qstate(2, 0, 128)[17] & 0x80, 0);
    EXPECT_EQ(l.UpdateQStatus(true), sdk::SDK_RET_OK);
    EXPECT_EQ(card(res_[0].tx_eq_base, 16)[9], 0x80);
    EXPECT_EQ(qstate(2, 0, 128)[17] & 0x80, 0x80);
}

}    // namespace
}    // namespace devemu_test
