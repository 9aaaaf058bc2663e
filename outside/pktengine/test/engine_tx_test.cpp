#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace pktengine::test {

namespace {

class EngineTx : public EngineTest {
protected:
    // Posts a descriptor at a ring index (the ring has `entries` slots).
    void post(uint32_t qid, uint32_t index, uint32_t entries, uint64_t cmd, uint16_t len,
              uint16_t mss = 0, uint16_t hdr_len = 0)
    {
        vorta_txq_desc d{cmd, len, 0, hdr_len, mss};
        host_write(ring_bus(false, qid) + (index % entries) * 16ull, &d, sizeof(d));
    }
    // A frame in a buffer and the plain descriptor that sends it.
    frame_t post_frame(uint32_t qid, uint32_t index, uint32_t entries, size_t len)
    {
        frame_t f = frame_to(UCAST_MAC, len, uint8_t(index));
        host_write(buf_bus(index), f.data(), f.size());
        post(qid, index, entries,
             vorta_txq_desc_cmd(VORTA_TXQ_DESC_OPCODE_CSUM_NONE, 0, 0, buf_bus(index)),
             uint16_t(len));
        return f;
    }
    vorta_txq_comp comp(uint32_t qid, uint32_t slot)
    {
        return host_record<vorta_txq_comp>(cq_bus(false, qid) + slot * 16ull);
    }
};

// Batches of one to three descriptors on a ring of 4: each batch gets one
// completion at its last descriptor, in the next completion slot, with the
// colour 1 on the first pass and flipped at each wrap, and one interrupt.
TEST_F(EngineTx, RingWalkWrapsAndFlipsTheColourOncePerPass)
{
    constexpr uint32_t ENTRIES = 4;
    init_queue(false, 1, 2);
    uint16_t p_index = 0;    // as the host counts, not reduced to the ring
    std::vector<frame_t> sent;
    for (uint32_t batch = 0; batch < 9; batch++) {
        const uint32_t n = 1 + batch % 3;
        for (uint32_t i = 0; i < n; i++) {
            sent.push_back(post_frame(1, p_index + i, ENTRIES, 60 + i));
        }
        p_index = uint16_t(p_index + n);
        ring_doorbell(false, 1, p_index);
        engine_->tx_notice(LIF, 1);

        const vorta_txq_comp c = comp(1, batch % ENTRIES);
        EXPECT_EQ(c.status, 0) << batch;
        EXPECT_EQ(unpacked(c.comp_index), (p_index - 1) % ENTRIES) << batch;
        EXPECT_EQ(c.color, (batch / ENTRIES) % 2 == 0 ? VORTA_COMP_COLOR : 0) << batch;
        EXPECT_EQ(qs_u16(false, 1, QS_C_INDEX), p_index % ENTRIES) << batch;
        ASSERT_EQ(g.interrupts.size(), batch + 1);
        EXPECT_EQ(g.interrupts.back(), INTR + 1);
    }
    ASSERT_EQ(g.forwarded.size(), sent.size());
    for (size_t i = 0; i < sent.size(); i++) {
        EXPECT_TRUE(g.forwarded[i].first.from_host);
        EXPECT_EQ(g.forwarded[i].first.id, LIF);
        EXPECT_EQ(g.forwarded[i].second, sent[i]) << i;
    }
    // Nothing posted since: a sweep sends nothing and raises nothing.
    engine_->sweep();
    EXPECT_EQ(g.forwarded.size(), sent.size());
    EXPECT_EQ(g.interrupts.size(), 9u);
}

// The completion ring's place lives in the queue state: a new engine
// writes the next completion where the last one stopped.
TEST_F(EngineTx, ARestartedEngineResumesTheCompletionRing)
{
    constexpr uint32_t ENTRIES = 4;
    init_queue(false, 0, 2);
    for (uint16_t i = 0; i < 5; i++) {
        post_frame(0, i, ENTRIES, 64);
        ring_doorbell(false, 0, uint16_t(i + 1));
        engine_->tx_notice(LIF, 0);
        if (i == 2) {
            start();
        }
    }
    // Five completions: slots 0-3 on the first pass, slot 0 on the second.
    EXPECT_EQ(comp(0, 0).color, 0);
    EXPECT_EQ(unpacked(comp(0, 0).comp_index), 0u);
    EXPECT_EQ(comp(0, 1).color, VORTA_COMP_COLOR);
    EXPECT_EQ(unpacked(comp(0, 3).comp_index), 3u);
    EXPECT_EQ(g.forwarded.size(), 5u);
}

// Descriptors the host got wrong: completed with a non-zero status after a
// good one's own completion, nothing read or sent for them, counted. (The
// first piece's address has 52 bits in the command word; an SG element's
// has 64.)
TEST_F(EngineTx, BadDescriptorsCompleteWithAnErrorAndSendNothing)
{
    constexpr uint32_t ENTRIES = 16;
    struct {
        const char *what;
        uint8_t nsge;
        uint64_t sg_addr;
    } cases[] = {
        {"SG address beyond 2^52", 1, 1ull << 52},
        {"SG address already tagged", 1, tagged(buf_bus(2))},
        {"9 SG elements on an SG descriptor of 8", 9, buf_bus(2)},
    };
    init_queue(false, 2, 4);
    uint16_t p_index = 0;
    uint64_t errors = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = g.forwarded.size();
        const uint32_t slot = uint32_t(errors * 2);
        post_frame(2, p_index, ENTRIES, 64);
        const vorta_txq_sg_elem sg{c.sg_addr, 64, {}};
        host_write(sg_bus(2) + ((p_index + 1) % ENTRIES) * 128ull, &sg, sizeof(sg));
        post(2, p_index + 1, ENTRIES,
             vorta_txq_desc_cmd(VORTA_TXQ_DESC_OPCODE_CSUM_NONE, 0, c.nsge, buf_bus(1)), 64);
        p_index = uint16_t(p_index + 2);
        ring_doorbell(false, 2, p_index);
        engine_->tx_notice(LIF, 2);

        EXPECT_EQ(g.forwarded.size(), before + 1);
        EXPECT_EQ(comp(2, slot).status, 0);
        EXPECT_EQ(unpacked(comp(2, slot).comp_index), p_index - 2u);
        EXPECT_NE(comp(2, slot + 1).status, 0);
        EXPECT_EQ(unpacked(comp(2, slot + 1).comp_index), p_index - 1u);
        EXPECT_EQ(qs_u16(false, 2, QS_C_INDEX), p_index);
        EXPECT_EQ(lif_stat(offsetof(vorta_lif_stats, tx_desc_data_error)), ++errors);
        EXPECT_EQ(counters_->drops[DROP_TX_DESC_ERROR], errors);
    }
}

// A TSO packet spans its descriptors from the start flag to the end flag
// (pieces and SG elements in order) and waits until the end is posted.
TEST_F(EngineTx, TsoPacketsSpanTheirDescriptorsAndWaitForTheEnd)
{
    constexpr uint32_t ENTRIES = 8;
    init_queue(false, 0, 3);
    const std::vector<uint8_t> head = pattern(54, 1), a = pattern(1000, 2), b = pattern(700, 3),
                               c = pattern(500, 4);
    host_write(buf_bus(0), head.data(), head.size());
    host_write(buf_bus(1), a.data(), a.size());
    host_write(buf_bus(2), b.data(), b.size());
    host_write(buf_bus(3), c.data(), c.size());
    const vorta_txq_sg_elem sg{buf_bus(2), uint16_t(b.size()), {}};
    host_write(sg_bus(0) + 1 * 128, &sg, sizeof(sg));    // the SG descriptor of slot 1

    post(0, 0, ENTRIES,
         vorta_txq_desc_cmd(VORTA_TXQ_DESC_OPCODE_TSO, VORTA_TXQ_DESC_FLAG_TSO_SOT, 0, buf_bus(0)),
         uint16_t(head.size()), 1448, 54);
    post(0, 1, ENTRIES, vorta_txq_desc_cmd(VORTA_TXQ_DESC_OPCODE_TSO, 0, 1, buf_bus(1)),
         uint16_t(a.size()));
    ring_doorbell(false, 0, 2);
    engine_->tx_notice(LIF, 0);
    EXPECT_TRUE(g.packets.empty());
    EXPECT_EQ(qs_u16(false, 0, QS_C_INDEX), 0);

    post(0, 2, ENTRIES,
         vorta_txq_desc_cmd(VORTA_TXQ_DESC_OPCODE_TSO, VORTA_TXQ_DESC_FLAG_TSO_EOT, 0, buf_bus(3)),
         uint16_t(c.size()));
    ring_doorbell(false, 0, 3);
    engine_->tx_notice(LIF, 0);
    ASSERT_EQ(g.packets.size(), 1u);
    const tx_packet_s &p = g.packets[0];
    EXPECT_EQ(p.opcode, VORTA_TXQ_DESC_OPCODE_TSO);
    EXPECT_EQ(p.flags, VORTA_TXQ_DESC_FLAG_TSO_SOT | VORTA_TXQ_DESC_FLAG_TSO_EOT);
    EXPECT_EQ(p.mss, 1448);
    EXPECT_EQ(p.hdr_len, 54);
    frame_t want = head;
    for (const auto *piece : {&a, &b, &c}) {
        want.insert(want.end(), piece->begin(), piece->end());
    }
    EXPECT_EQ(p.bytes, want);
    EXPECT_EQ(unpacked(comp(0, 0).comp_index), 2u);
    EXPECT_EQ(qs_u16(false, 0, QS_C_INDEX), 3);
}

// A disabled queue is left as it is; frames the tables send to an uplink
// leave on it and count on its port.
TEST_F(EngineTx, DisabledQueuesWaitAndUplinkFramesLeave)
{
    init_queue(false, 3, 2, false);
    const frame_t f = post_frame(3, 0, 4, 80);
    ring_doorbell(false, 3, 1);
    engine_->sweep();
    EXPECT_TRUE(g.forwarded.empty());

    std::vector<frame_t> out;
    engine_->attach_uplink(1, 0x11010001, 7, [&out](const frame_t &fr) {
        out.push_back(fr);
        return true;
    });
    g.destinations = {{false, 0, 7, false}};
    init_queue(false, 3, 2, true);
    ring_doorbell(false, 3, 1);
    engine_->sweep();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], f);
    EXPECT_EQ(counters_->port_tx_packets[0], 1u);
    EXPECT_EQ(counters_->port_tx_bytes[0], 80u);
    EXPECT_EQ(lif_stat(offsetof(vorta_lif_stats, tx_ucast_packets)), 1u);
    EXPECT_EQ(lif_stat(offsetof(vorta_lif_stats, tx_ucast_bytes)), 80u);

    // Sent nowhere: a drop of the LIF and of the engine.
    g.destinations.clear();
    post_frame(3, 1, 4, 80);
    ring_doorbell(false, 3, 2);
    engine_->sweep();
    EXPECT_EQ(lif_stat(offsetof(vorta_lif_stats, tx_ucast_drop_packets)), 1u);
    EXPECT_EQ(counters_->drops[DROP_NO_DESTINATION], 1u);
}

}    // namespace

}    // namespace pktengine::test
