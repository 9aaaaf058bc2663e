// A card with one host LIF's queue states in the LIF queue-state map, its
// rings in host memory (written as a host driver does), and the engine
// run with doubles of the frame functions, the forwarder and the interrupt.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cardsim/card.hpp"
#include "devq/devq.hpp"
#include "host_queue.hpp"
#include "hostmem/hostmem.hpp"
#include "pktengine/engine.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"
#include "sdk/test/support.hpp"

namespace pktengine::test {

using sdk::test::unpacked;

constexpr uint16_t LIF = 5;
constexpr uint32_t QUEUES = 4;
constexpr uint64_t QSTATES = cardsim::HBM_BASE_ADDR + 0x100000;    // RX then TX
constexpr uint64_t RXQ_BASE = QSTATES;
constexpr uint64_t TXQ_BASE = QSTATES + QUEUES * 64;
constexpr uint64_t LIF_STATS = cardsim::HBM_BASE_ADDR + 0x200000;
constexpr uint32_t INTR = 40;

// Host bus addresses of one queue's rings and buffers.
constexpr uint64_t ring_bus (bool rx, uint32_t qid) { return 0x100000 * (1 + qid * 2 + rx); }
constexpr uint64_t cq_bus (bool rx, uint32_t qid) { return ring_bus(rx, qid) + 0x10000; }
constexpr uint64_t sg_bus (uint32_t qid) { return ring_bus(false, qid) + 0x20000; }
constexpr uint64_t buf_bus (uint32_t n) { return 0x4000000 + uint64_t(n) * 0x10000; }

constexpr uint64_t tagged (uint64_t bus) { return hostmem::tagged_addr(bus, LIF); }

// The doubles: what the engine was asked to do.
struct doubles_s {
    std::vector<tx_packet_s> packets;
    std::vector<std::pair<source_s, frame_t>> forwarded;
    std::vector<destination_s> destinations;    // what forward answers for a host's frame
    std::vector<destination_s> from_uplink_destinations;    // for an uplink's
    bool has_rss = false;
    rss_params_s rss{};
    rx_view_s view{VORTA_PKT_TYPE_IPV4_TCP, 0, 0};
    std::vector<uint32_t> interrupts;
};
inline doubles_s g;

class fake_forwarder : public forwarder {
public:
    std::vector<destination_s> forward(const source_s &src, const uint8_t *frame,
                                       size_t len) override
    {
        std::lock_guard lock(mutex_);
        g.forwarded.push_back({src, frame_t(frame, frame + len)});
        return src.from_host || g.from_uplink_destinations.empty() ? g.destinations
                                                                   : g.from_uplink_destinations;
    }
    bool rss(uint32_t, rss_params_s *params) override
    {
        *params = g.rss;
        return g.has_rss;
    }

private:
    std::mutex mutex_;
};

inline bool
fake_tx_frames (const tx_packet_s &pkt, std::vector<frame_t> *out)
{
    g.packets.push_back(pkt);
    out->push_back(pkt.bytes);
    return true;
}

inline rx_view_s
fake_rx_view (const uint8_t *, size_t, uint16_t, const uint8_t (&)[RSS_KEY_SIZE])
{
    return g.view;
}

// The outer 802.1Q tag removed, as the real one does.
inline bool
fake_vlan_strip (frame_t *frame, uint16_t *tci)
{
    if (frame->size() < 18 || (*frame)[12] != 0x81 || (*frame)[13] != 0x00) {
        return false;
    }
    *tci = uint16_t((*frame)[14] << 8 | (*frame)[15]);
    frame->erase(frame->begin() + 12, frame->begin() + 16);
    return true;
}

// The Ethernet queues' program counters the doubles' card has; another
// device's queue carries FOREIGN_PC.
constexpr eth_stage0_pcs_s ETH_PCS = {{0x12, 0x34}, {0x56, 0x78}};
constexpr uint8_t FOREIGN_PC = 0x9A;

inline bool
fake_eth_pcs (eth_stage0_pcs_s *out)
{
    *out = ETH_PCS;
    return true;
}

inline bool
fake_raise (uint32_t intr)
{
    g.interrupts.push_back(intr);
    return true;
}

inline std::vector<uint8_t>
pattern (size_t len, uint8_t seed)
{
    std::vector<uint8_t> b(len);
    for (size_t i = 0; i < len; i++) {
        b[i] = uint8_t(seed + i * 7);
    }
    return b;
}

// An Ethernet frame to a MAC, of len bytes.
inline frame_t
frame_to (const uint8_t (&mac)[6], size_t len, uint8_t seed)
{
    frame_t f = pattern(len, seed);
    memcpy(f.data(), mac, 6);
    return f;
}
constexpr uint8_t UCAST_MAC[6] = {0x00, 0xAE, 0xCD, 0x00, 0x00, 0x01};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string err;
        ASSERT_TRUE(cardsim::card::instance()->reset(err)) << err;
        g = doubles_s{};
        uint32_t w[sdk::asic::LIF_QSTATE_MAP_WORDS];
        // Four queues (code 2) of 64 bytes (code 1) and four of 128 (code 2).
        ASSERT_TRUE(sdk::asic::lif_qstate_map_encode(QSTATES, {2, 2}, {1, 2}, w));
        ASSERT_EQ(sdk::lib::pal_reg_wr32w(sdk::asic::lif_qstate_map_addr(LIF), w,
                                          sdk::asic::LIF_QSTATE_MAP_WORDS),
                  sdk::lib::PAL_RET_OK);
        counters_ = engine_counters_section();
        ASSERT_NE(counters_, nullptr);
        start();
    }

    // A new engine on the same card, as after a restart.
    void start(void)
    {
        engine_.reset(new engine({&fwd_, fake_tx_frames, fake_rx_view, fake_vlan_strip, fake_raise,
                                  fake_eth_pcs},
                                 {LIF_STATS, counters_}));
        engine_->scan_lifs();
    }

    static uint64_t qstate_addr (bool rx, uint32_t qid)
    {
        return rx ? RXQ_BASE + qid * 64 : TXQ_BASE + qid * 128;
    }

    // The queue state as Q_INIT writes it (ring_size log2 entries, the
    // version-0 SG descriptor of 128 bytes).
    void init_queue(bool rx, uint32_t qid, uint8_t ring_size, bool enable = true)
    {
        uint8_t qs[128] = {};
        qs[QS_PC] = rx ? ETH_PCS.rx[0] : ETH_PCS.tx[0];
        const uint32_t fresh = COMP_STATE_FRESH;
        memcpy(qs + QS_COMP_STATE, &fresh, 4);
        qs[QS_CFG] = QS_CFG_HOST | QS_CFG_INTR | (enable ? QS_CFG_ENABLE : 0);
        qs[QS_RING_SIZE] = ring_size;
        qs[rx ? QS_RX_CQ_DESC : QS_TX_CQ_DESC] = 0x44;
        if (!rx) {
            qs[QS_TX_SG_DESC] = 0x70;
        }
        const uint64_t ring = tagged(ring_bus(rx, qid)), cq = tagged(cq_bus(rx, qid));
        const uint64_t sg = rx ? 0 : tagged(sg_bus(qid)), intr = INTR + qid;
        memcpy(qs + QS_RING, &ring, 8);
        memcpy(qs + QS_CQ_RING, &cq, 8);
        memcpy(qs + QS_SG_RING, &sg, 8);
        memcpy(qs + QS_INTR, &intr, 8);
        ASSERT_EQ(sdk::lib::pal_mem_wr(qstate_addr(rx, qid), qs, rx ? 64 : 128, 0),
                  sdk::lib::PAL_RET_OK);
    }

    uint16_t qs_u16(bool rx, uint32_t qid, uint32_t off)
    {
        uint16_t v = 0;
        sdk::lib::pal_mem_rd(qstate_addr(rx, qid) + off, reinterpret_cast<uint8_t *>(&v), 2, 0);
        return v;
    }
    // The doorbell: the producer index, as the host wrote it.
    void ring_doorbell(bool rx, uint32_t qid, uint16_t p_index)
    {
        ASSERT_EQ(devq::qstate_set_p_index(qstate_addr(rx, qid), p_index), sdk::SDK_RET_OK);
    }

    static void host_write(uint64_t bus, const void *data, size_t len)
    {
        ASSERT_EQ(hostmem::write(tagged(bus), data, len), sdk::SDK_RET_OK);
    }
    static std::vector<uint8_t> host_read(uint64_t bus, size_t len)
    {
        std::vector<uint8_t> b(len);
        EXPECT_EQ(hostmem::read(tagged(bus), b.data(), len), sdk::SDK_RET_OK);
        return b;
    }
    template <typename T>
    static T host_record(uint64_t bus)
    {
        T t;
        EXPECT_EQ(hostmem::read(tagged(bus), &t, sizeof(t)), sdk::SDK_RET_OK);
        return t;
    }

    uint64_t lif_stat(uint32_t offset)
    {
        uint64_t v = 0;
        sdk::lib::pal_mem_rd(LIF_STATS + LIF * 1024ull + offset, reinterpret_cast<uint8_t *>(&v),
                             8, 0);
        return v;
    }

    fake_forwarder fwd_;
    engine_counters_s *counters_ = nullptr;
    std::unique_ptr<engine> engine_;
};

}    // namespace pktengine::test
