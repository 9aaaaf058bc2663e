#include <gtest/gtest.h>

#include "engine_fixture.hpp"

namespace pktengine::test {

namespace {

constexpr uint32_t ENTRIES = 4;
constexpr uint32_t UPLINK_PORT = 1, UPLINK_LOGICAL = 0x11010001, UPLINK_TM = 0;

class EngineRx : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        engine_->attach_uplink(UPLINK_PORT, UPLINK_LOGICAL, UPLINK_TM,
                               [](const frame_t &) { return true; });
    }
    // Posts buffers of len bytes in slots [0, n) of the queue (at addr
    // instead, when given).
    void post_buffers(uint32_t qid, uint32_t n, uint16_t len, uint64_t addr = 0)
    {
        for (uint32_t i = 0; i < n; i++) {
            vorta_rxq_desc d{};
            d.len = len;
            d.addr = addr ? addr : buf_bus(qid * 16 + i);
            host_write(ring_bus(true, qid) + i * 16ull, &d, sizeof(d));
        }
        ring_doorbell(true, qid, uint16_t(n));
    }
    vorta_rxq_comp comp(uint32_t qid, uint32_t slot)
    {
        return host_record<vorta_rxq_comp>(cq_bus(true, qid) + slot * 16ull);
    }
    void receive(const frame_t &f, bool strip = false)
    {
        g.destinations = {{true, LIF, 0, strip}};
        engine_->from_uplink(UPLINK_PORT, f);
    }
};

// A frame from an uplink for the LIF lands in the next posted buffer with
// its completion, its interrupt and the LIF's counters.
TEST_F(EngineRx, AFrameLandsInThePostedBufferWithItsCompletion)
{
    init_queue(true, 0, 2);
    post_buffers(0, 2, 2048);
    g.view = {VORTA_PKT_TYPE_IPV4_UDP, VORTA_RXQ_COMP_CSUM_UDP_BAD, 0x12345678};
    const frame_t f = frame_to(UCAST_MAC, 300, 9);
    receive(f);

    ASSERT_EQ(g.forwarded.size(), 1u);
    EXPECT_FALSE(g.forwarded[0].first.from_host);
    EXPECT_EQ(g.forwarded[0].first.id, UPLINK_LOGICAL);
    EXPECT_EQ(host_read(buf_bus(0), f.size()), f);
    const vorta_rxq_comp c = comp(0, 0);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(unpacked(c.comp_index), 0u);
    EXPECT_EQ(unpacked(c.len), 300u);
    EXPECT_EQ(unpacked(c.rss_hash), 0x12345678u);
    EXPECT_EQ(c.csum_flags, VORTA_RXQ_COMP_CSUM_UDP_BAD);
    EXPECT_EQ(c.pkt_type_color, VORTA_PKT_TYPE_IPV4_UDP | VORTA_COMP_COLOR);
    EXPECT_EQ(qs_u16(true, 0, QS_C_INDEX), 1);
    EXPECT_EQ(g.interrupts, std::vector<uint32_t>{INTR});
    EXPECT_EQ(lif_stat(offsetof(vorta_lif_stats, rx_ucast_packets)), 1u);
    EXPECT_EQ(lif_stat(offsetof(vorta_lif_stats, rx_ucast_bytes)), 300u);
    EXPECT_EQ(counters_->port_rx_packets[UPLINK_PORT - 1], 1u);
}

// A tagged frame to a destination that strips: the buffer holds the frame
// without the tag, the completion the tag and 0x40.
TEST_F(EngineRx, AStrippedTagGoesIntoTheCompletion)
{
    init_queue(true, 0, 2);
    post_buffers(0, 1, 2048);
    frame_t f = frame_to(UCAST_MAC, 100, 3);
    const uint8_t tag[] = {0x81, 0x00, 0x00, 100};
    f.insert(f.begin() + 12, tag, tag + 4);
    receive(f, true);

    frame_t untagged = f;
    untagged.erase(untagged.begin() + 12, untagged.begin() + 16);
    EXPECT_EQ(host_read(buf_bus(0), untagged.size()), untagged);
    const vorta_rxq_comp c = comp(0, 0);
    EXPECT_EQ(c.csum_flags & VORTA_RXQ_COMP_VLAN_STRIPPED, VORTA_RXQ_COMP_VLAN_STRIPPED);
    EXPECT_EQ(unpacked(c.vlan_tci), 100u);
    EXPECT_EQ(unpacked(c.len), 100u);
}

// What keeps a frame from the host, each counted as the LIF's counters
// name it: no buffer posted, the queue disabled, a buffer too short or at an
// address that is none (completed with an error and used up).
TEST_F(EngineRx, FramesThatCannotLandAreCountedByReason)
{
    struct {
        const char *what;
        bool enable;
        uint32_t posted;
        uint16_t buf_len;
        uint64_t buf_addr;
        uint32_t counter;
        bool completes;
    } cases[] = {
        {"no descriptor", true, 0, 2048, 0, offsetof(vorta_lif_stats, rx_queue_empty), false},
        {"queue disabled", false, 1, 2048, 0, offsetof(vorta_lif_stats, rx_queue_disabled), false},
        {"frame longer than the buffer", true, 1, 200, 0,
         offsetof(vorta_lif_stats, rx_desc_data_error), true},
        {"buffer address beyond 2^52", true, 1, 2048, 1ull << 52,
         offsetof(vorta_lif_stats, rx_desc_data_error), true},
        {"buffer address already tagged", true, 1, 2048, tagged(buf_bus(0)),
         offsetof(vorta_lif_stats, rx_desc_data_error), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        init_queue(true, 0, 2, c.enable);
        post_buffers(0, c.posted, c.buf_len, c.buf_addr);
        receive(frame_to(UCAST_MAC, 300, 1));

        EXPECT_EQ(lif_stat(c.counter), 1u);
        EXPECT_EQ(lif_stat(offsetof(vorta_lif_stats, rx_ucast_drop_packets)), 1u);
        EXPECT_EQ(lif_stat(offsetof(vorta_lif_stats, rx_ucast_packets)), 0u);
        EXPECT_EQ(host_read(buf_bus(0), 16), std::vector<uint8_t>(16, 0));
        const vorta_rxq_comp comp0 = comp(0, 0);
        if (c.completes) {
            EXPECT_NE(comp0.status, 0);
            EXPECT_EQ(comp0.pkt_type_color & VORTA_COMP_COLOR, VORTA_COMP_COLOR);
            EXPECT_EQ(qs_u16(true, 0, QS_C_INDEX), 1);
        } else {
            EXPECT_EQ(comp0.pkt_type_color, 0);
            EXPECT_TRUE(g.interrupts.empty());
        }
    }
}

// With RSS the hash's bucket names the queue; without, queue 0.
TEST_F(EngineRx, RssPicksTheQueueOfTheHashsBucket)
{
    for (uint32_t q = 0; q < QUEUES; q++) {
        init_queue(true, q, 2);
        post_buffers(q, 1, 2048);
    }
    g.has_rss = true;
    g.rss.queue[300 % 128] = 2;
    g.rss.enabled[300 % 128] = true;
    g.view.rss_hash = 300;
    receive(frame_to(UCAST_MAC, 64, 1));
    EXPECT_EQ(qs_u16(true, 2, QS_C_INDEX), 1);
    EXPECT_EQ(unpacked(comp(2, 0).rss_hash), 300u);

    g.has_rss = false;
    receive(frame_to(UCAST_MAC, 64, 1));
    EXPECT_EQ(qs_u16(true, 0, QS_C_INDEX), 1);
    EXPECT_EQ(g.interrupts, (std::vector<uint32_t>{INTR + 2, INTR}));
}

// The completion ring wraps with the descriptor ring and flips its colour.
TEST_F(EngineRx, CompletionsWrapAndFlipTheColour)
{
    init_queue(true, 1, 2);
    for (uint32_t n = 0; n < 6; n++) {
        vorta_rxq_desc d{};
        d.len = 2048;
        d.addr = buf_bus(n);
        host_write(ring_bus(true, 1) + (n % ENTRIES) * 16ull, &d, sizeof(d));
        ring_doorbell(true, 1, uint16_t(n + 1));
        g.has_rss = true;
        g.rss.enabled[0] = true;
        g.rss.queue[0] = 1;
        receive(frame_to(UCAST_MAC, 64, uint8_t(n)));
        const vorta_rxq_comp c = comp(1, n % ENTRIES);
        EXPECT_EQ(unpacked(c.comp_index), n % ENTRIES) << n;
        EXPECT_EQ(c.pkt_type_color & VORTA_COMP_COLOR, n < ENTRIES ? VORTA_COMP_COLOR : 0) << n;
    }
    EXPECT_EQ(host_read(buf_bus(5), 64), frame_to(UCAST_MAC, 64, 5));
}

}    // namespace

}    // namespace pktengine::test
