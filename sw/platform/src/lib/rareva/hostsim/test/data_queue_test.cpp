// A driver's transmit and receive queues against a card played by the
// test: the descriptors and SG elements where the card reads them, the
// doorbell, and completions taken by colour over several passes.
#include "hostsim/data_queue.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "devq/devq.hpp"

namespace {

constexpr uint16_t LIF = 9;
constexpr uint64_t RING = 0x3000000;
constexpr uint64_t CQ = 0x3010000;
constexpr uint64_t SG = 0x3020000;
constexpr uint64_t BUF = 0x3100000;
constexpr uint8_t RING_SIZE = 2;    // 4 slots, 3 of them usable at once
constexpr uint64_t QSTATE = cardsim::HBM_BASE_ADDR + 0x700000;

// The test holds both ends: the queue under test posts and rings, while the helpers write
// completions and read back descriptors and the producer index as the card would see them.
class DataQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        // The doorbell writes queue state into card memory that all these tests share, so each one
        // starts from a reset card.
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
    }

    template <typename Queue>
    Queue queue(uint64_t sg = SG, uint32_t sg_slot = hostsim::TX_SG_SLOT)
    {
        Queue q(fn_, {RING, CQ, sg, RING_SIZE, sg_slot}, hostsim::qstate_doorbell(QSTATE));
        // Cleared completions carry colour 0, while the first pass expects 1, so an entry the card
        // has not written is not taken.
        EXPECT_TRUE(q.clear_rings());
        return q;
    }

    // What the card writes: a completion naming slot index, with colour.
    void complete(uint32_t cq_slot, uint16_t index, uint8_t color, uint8_t status = 0,
                  uint16_t len = 0)
    {
        // The receive layout serves for transmit completions too: the transmit tests read back
        // comp_index and the colour from it. Entries lie sizeof(c) apart.
        vorta_rxq_comp c{};
        c.status = status;
        c.comp_index = index;
        c.len = len;
        c.pkt_type_color = color ? VORTA_COMP_COLOR : 0;
        ASSERT_TRUE(fn_.write(CQ + cq_slot * sizeof(c), {reinterpret_cast<uint8_t *>(&c), sizeof(c)}));
    }

    template <typename T>
    T read(uint64_t addr)
    {
        T v{};
        EXPECT_TRUE(fn_.read(addr, {reinterpret_cast<uint8_t *>(&v), sizeof(v)}));
        return v;
    }

    uint16_t card_p_index()
    {
        // The doorbell's effect is read from the queue state, so the index counts as published
        // only once ring() has run.
        devq::qstate_s qs{};
        EXPECT_EQ(devq::qstate_read(QSTATE, &qs), sdk::SDK_RET_OK);
        return qs.p_index;
    }

    hostsim::host_function fn_{LIF, true};
};

TEST_F(DataQueue, ATsoDescriptorAndItsSgElementsLandWhereTheCardReadsThem)
{
    auto txq = queue<hostsim::tx_queue>();
    hostsim::tx_desc_s d;
    d.opcode = VORTA_TXQ_DESC_OPCODE_TSO;
    d.flags = VORTA_TXQ_DESC_FLAG_TSO_SOT | VORTA_TXQ_DESC_FLAG_TSO_EOT | VORTA_TXQ_DESC_FLAG_VLAN;
    d.vlan_tci = 0x2005;
    d.hdr_len = 54;
    d.mss = 1448;
    // The first piece goes into the descriptor itself and the other two become SG elements 0 and
    // 1, hence the count of 2 below.
    d.pieces = {{BUF, 54}, {BUF + 0x1000, 60000}, {BUF + 0x20000, 5482}};
    ASSERT_TRUE(txq.post(d));
    uint32_t slot = 0;
    // With one piece left, the second descriptor needs no SG element.
    d.pieces.resize(1);
    ASSERT_TRUE(txq.post(d, &slot));
    EXPECT_EQ(slot, 1u);
    // Nothing reaches the card until the doorbell.
    EXPECT_EQ(card_p_index(), 0u);
    ASSERT_TRUE(txq.ring());
    EXPECT_EQ(card_p_index(), 2u);

    const auto desc = read<vorta_txq_desc>(RING);
    EXPECT_EQ(vorta_txq_desc_opcode(desc.cmd), VORTA_TXQ_DESC_OPCODE_TSO);
    EXPECT_EQ(vorta_txq_desc_flags(desc.cmd), d.flags);
    EXPECT_EQ(vorta_txq_desc_nsge(desc.cmd), 2u);
    EXPECT_EQ(vorta_txq_desc_addr(desc.cmd), BUF);
    EXPECT_EQ(desc.len, 54u);
    EXPECT_EQ(desc.vlan_tci, 0x2005u);
    EXPECT_EQ(desc.hdr_len, 54u);
    EXPECT_EQ(desc.mss, 1448u);
    // SG element 1 is the third piece, since the first never enters the SG ring.
    const auto sg1 = read<vorta_txq_sg_elem>(SG + sizeof(vorta_txq_sg_elem));
    EXPECT_EQ(sg1.addr, BUF + 0x20000);
    EXPECT_EQ(sg1.len, 5482u);
    EXPECT_EQ(read<vorta_txq_sg_elem>(SG).len, 60000u);
    // The second descriptor carries no SG elements, its slot's SG entry none.
    EXPECT_EQ(vorta_txq_desc_nsge(read<vorta_txq_desc>(RING + 16).cmd), 0u);
    EXPECT_EQ(read<vorta_txq_sg_elem>(SG + hostsim::TX_SG_SLOT).addr, 0u);
}

TEST_F(DataQueue, DescriptorsTheQueueCannotCarryAreRefusedAndNothingIsWritten)
{
    const std::vector<hostsim::tx_piece> ten(10, {BUF, 64});    // 9 SG elements
    // Seventeen pieces need 16 SG elements. The case gives them a 1024-byte slot, so that the
    // descriptor's count is the limit met and not the slot.
    const std::vector<hostsim::tx_piece> seventeen(17, {BUF, 64});
    const struct {
        const char *what;
        std::vector<hostsim::tx_piece> pieces;
        uint64_t sg_ring;
        uint32_t sg_slot;
    } cases[] = {
        {"no piece", {}, SG, hostsim::TX_SG_SLOT},
        {"SG elements without an SG ring", {{BUF, 64}, {BUF, 64}}, 0, hostsim::TX_SG_SLOT},
        {"more elements than a version 0 slot holds", ten, SG, hostsim::TX_SG_SLOT_V0},
        {"more elements than the descriptor counts", seventeen, SG, 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh queue with cleared rings for each case, so that a zero command word below means
        // this post wrote nothing.
        auto txq = queue<hostsim::tx_queue>(c.sg_ring, c.sg_slot);
        hostsim::tx_desc_s d;
        d.pieces = c.pieces;
        EXPECT_FALSE(txq.post(d));
        // A refused post must leave the head where it was, or a later doorbell would hand the card
        // an empty descriptor.
        EXPECT_EQ(txq.cursor().head, 0u);
        EXPECT_EQ(read<vorta_txq_desc>(RING).cmd, 0u);
    }

    // One slot always stays empty.
    auto txq = queue<hostsim::tx_queue>();
    hostsim::tx_desc_s d;
    d.pieces = {{BUF, 64}};
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(txq.post(d)) << i;
    }
    // Three of the four slots are taken; filling the fourth would bring the head round to the
    // tail, and a full ring would look like an empty one.
    EXPECT_EQ(txq.space(), 0u);
    EXPECT_FALSE(txq.post(d));
}

TEST_F(DataQueue, CompletionsAreTakenByColourOverSeveralPassesAndFreeTheirSlots)
{
    auto txq = queue<hostsim::tx_queue>();
    hostsim::tx_desc_s d;
    d.pieces = {{BUF, 64}};
    uint16_t slot = 0;
    for (uint8_t pass = 0; pass < 3; pass++) {
        // The colour flips each time the completion ring wraps: 1 on the first pass, 0 on the
        // second, 1 on the third.
        const uint8_t color = pass % 2 == 0 ? 1 : 0;
        for (uint32_t i = 0; i < 4; i++) {
            SCOPED_TRACE("pass " + std::to_string(pass) + " entry " + std::to_string(i));
            ASSERT_TRUE(txq.post(d));
            ASSERT_TRUE(txq.ring());
            // The entry left from the last pass is not this pass's.
            EXPECT_FALSE(txq.completion().has_value());
            complete(i, slot, color);
            const auto c = txq.completion();
            ASSERT_TRUE(c.has_value());
            EXPECT_EQ(c->comp_index, slot);
            EXPECT_EQ(txq.posted(), 0u);
            // The next entry still has the colour of the pass before, or zero from clearing, so
            // one write by the card yields one completion.
            EXPECT_FALSE(txq.completion().has_value());
            slot = static_cast<uint16_t>((slot + 1) % 4);
        }
    }
    // Three wraps take the expected colour from 1 to 0, to 1 and back to 0.
    EXPECT_EQ(txq.cursor().color, 0);

    // One completion may stand for every descriptor up to its index.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(txq.post(d));
    }
    // Twelve descriptors have gone round the four slots, so these three sit in slots 0 to 2.
    // Naming index 2 frees all three, and the entry carries colour 0 for the fourth pass.
    complete(0, 2, 0);
    ASSERT_TRUE(txq.completion().has_value());
    EXPECT_EQ(txq.posted(), 0u);
}

TEST_F(DataQueue, AReceivedFrameIsReadFromTheBufferItsCompletionNames)
{
    // Receive descriptors here name a single buffer each, so the queue gets no SG ring.
    auto rxq = queue<hostsim::rx_queue>(0);
    ASSERT_TRUE(rxq.post(BUF, 2048));
    ASSERT_TRUE(rxq.post(BUF + 2048, 2048));
    ASSERT_TRUE(rxq.ring());
    EXPECT_EQ(card_p_index(), 2u);
    const auto desc = read<vorta_rxq_desc>(RING + 16);
    EXPECT_EQ(desc.addr, BUF + 2048);
    EXPECT_EQ(desc.len, 2048u);

    // The card fills the second buffer after the first.
    std::vector<uint8_t> frame(60);
    for (size_t i = 0; i < frame.size(); i++) {
        // No byte of the frame is zero, so a byte that was not copied would show.
        frame[i] = static_cast<uint8_t>(i + 1);
    }
    ASSERT_TRUE(fn_.write(BUF + 2048, frame));
    // The first completion is taken and dropped. Its length of 64 differs from the frame's 60, so
    // reading by the wrong completion would fail the comparison.
    complete(0, 0, 1, 0, 64);
    complete(1, 1, 1, 0, static_cast<uint16_t>(frame.size()));
    ASSERT_TRUE(rxq.completion().has_value());
    const auto c = rxq.completion();
    ASSERT_TRUE(c.has_value());
    std::vector<uint8_t> got;
    ASSERT_TRUE(rxq.frame(*c, &got));
    EXPECT_EQ(got, frame);
    EXPECT_EQ(rxq.posted(), 0u);

    // A driver in another process carries on from the cursor: it fills
    // the next slot and takes the next completion.
    hostsim::rx_queue resumed(fn_, rxq.rings(), nullptr, rxq.cursor());
    uint32_t slot = 0;
    ASSERT_TRUE(resumed.post(BUF, 2048, &slot));
    EXPECT_EQ(slot, 2u);
    // The cursor carries the completion position and colour as well as the head: entry 2 is still
    // in the first pass, so it needs colour 1.
    complete(2, 2, 1, 0, 10);
    const auto next = resumed.completion();
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->comp_index, 2u);
    EXPECT_EQ(next->len, 10u);
}

}    // namespace
