// Receive: a frame the tables deliver to a host LIF goes to the receive
// queue its RSS picks, into the buffer of the next descriptor the host
// posted, and a completion tells the host of it.
#include <cstring>

#include "devq/devq.hpp"
#include "host_queue.hpp"
#include "lif_counters.hpp"
#include "pktengine/engine.hpp"
#include "rareva/vorta_if.hpp"

namespace pktengine {

namespace {

constexpr uint8_t COMP_STATUS_DATA_ERROR = 1;
constexpr uint32_t RSS_BUCKETS = 128;
// Stands in when the LIF has no RSS settings. The types are then 0, so the hash is 0 before any
// key is read.
constexpr uint8_t NO_RSS_KEY[RSS_KEY_SIZE] = {};

}    // namespace

// Until the descriptor has been read, a drop leaves the queue as it was. After that, success or
// failure, the descriptor is used up and answered by a completion.
void
engine::deliver_to_host (uint32_t lif, bool vlan_strip, const frame_t &frame)
{
    const lif_s *l = find_lif(lif);
    if (l == nullptr || l->rx.size == 0) {
        count_drop(DROP_UNKNOWN_LIF);
        return;
    }
    const lif_cast_counters_s &cast = lif_rx_counters(frame);

    rss_params_s rss;
    const bool has_rss = parts_.fwd->rss(lif, &rss);
    // Taken from the frame before any tag is stripped, so the hash and checksum flags describe it
    // as it arrived.
    const rx_view_s view = parts_.rx_view(frame.data(), frame.size(), has_rss ? rss.types : 0,
                                          has_rss ? rss.key : NO_RSS_KEY);
    uint32_t qid = 0;
    if (has_rss) {
        const uint32_t bucket = view.rss_hash % RSS_BUCKETS;
        // A hash of 300 falls in bucket 300 % 128 = 44. A bucket that is not enabled sends its
        // frames to queue 0.
        qid = rss.enabled[bucket] ? rss.queue[bucket] : 0;
    }

    host_queue_s q;
    // The range check comes first, so no state is read from beyond the LIF's receive queues.
    const bool known = qid < l->rx.count && q.read(l->rx.base + uint64_t(qid) * l->rx.size);
    if (known && !ethernet_host_queue(q, true)) {
        // Another device's queue: its LIF has no Ethernet counters either.
        count_drop(DROP_UNKNOWN_LIF);
        return;
    }
    if (!known || !q.enabled()) {
        lif_count(lif, offsetof(vorta_lif_stats, rx_queue_disabled), 1);
        lif_count(lif, cast.drop_packets, 1);
        count_drop(DROP_RX_QUEUE_DISABLED);
        return;
    }
    const uint32_t mask = q.mask();
    const uint32_t p_index = q.u16(QS_P_INDEX) & mask;
    const uint32_t c_index = q.u16(QS_C_INDEX) & mask;
    if (c_index == p_index) {
        lif_count(lif, offsetof(vorta_lif_stats, rx_queue_empty), 1);
        lif_count(lif, cast.drop_packets, 1);
        count_drop(DROP_RX_QUEUE_EMPTY);
        return;
    }

    vorta_rxq_desc desc;
    // c_index does not move here, so the next frame tries the same descriptor again.
    if (devq::dma_read(q.u64(QS_RING) + uint64_t(c_index) * DESC_SIZE, &desc, sizeof(desc)) !=
        sdk::SDK_RET_OK) {
        lif_count(lif, offsetof(vorta_lif_stats, rx_desc_fetch_error), 1);
        lif_count(lif, cast.drop_packets, 1);
        count_drop(DROP_RX_DESC_ERROR);
        return;
    }
    frame_t out = frame;
    uint16_t tci = 0;
    const bool stripped = vlan_strip && parts_.vlan_strip(&out, &tci);

    vorta_rxq_comp c{};
    c.comp_index = uint16_t(c_index);
    uint64_t buf;
    // The size is checked after stripping: a tagged frame of 1518 bytes fits a 1514-byte buffer
    // once its 4-byte tag is gone.
    if (!devq::driver_addr(desc.addr, q.host_dev(), uint16_t(lif), &buf) ||
        out.size() > desc.len) {
        c.status = COMP_STATUS_DATA_ERROR;
        lif_count(lif, offsetof(vorta_lif_stats, rx_desc_data_error), 1);
    } else if (devq::dma_write(buf, out.data(), out.size()) != sdk::SDK_RET_OK) {
        c.status = COMP_STATUS_DATA_ERROR;
        lif_count(lif, offsetof(vorta_lif_stats, rx_dma_error), 1);
    } else {
        c.rss_hash = view.rss_hash;
        c.len = uint16_t(out.size());
        c.csum_flags = view.csum_flags;
        if (stripped) {
            c.csum_flags |= VORTA_RXQ_COMP_VLAN_STRIPPED;
            c.vlan_tci = tci;
        }
        c.pkt_type_color = view.pkt_type & VORTA_PKT_TYPE_MASK;
    }
    if (c.status == 0) {
        lif_count(lif, cast.packets, 1);
        lif_count(lif, cast.bytes, out.size());
    } else {
        lif_count(lif, cast.drop_packets, 1);
        count_drop(DROP_RX_DESC_ERROR);
    }

    const comp_state_s at = comp_state_decode(q.u32(QS_COMP_STATE), q.entries());
    // Added last because the success branch assigns the whole field; a failed completion needs its
    // colour as well.
    if (at.colour) {
        c.pkt_type_color |= VORTA_COMP_COLOR;
    }
    uint8_t bytes[16];
    memcpy(bytes, &c, sizeof(bytes));
    // The completion goes out before the indexes move and before raise, so a host that is woken
    // finds it in the ring.
    write_completion(q.u64(QS_CQ_RING) + uint64_t(at.slot) * q.comp_size(QS_RX_CQ_DESC), bytes);
    // With a mask of 255, index 255 is followed by 0.
    q.write_c_index(uint16_t((c_index + 1) & mask));
    q.write_comp_state(comp_state_next(at, q.entries()));
    raise(q, true);
}

}    // namespace pktengine
