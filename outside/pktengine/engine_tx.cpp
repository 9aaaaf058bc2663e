// Transmit: the descriptors a host posted, from the queue's c_index to the
// doorbell's p_index, become packets (a TSO packet spans the descriptors
// from its start flag to its end flag), the packets frames, and one
// completion answers each batch.
#include <cstring>
#include <vector>

#include "devq/devq.hpp"
#include "host_queue.hpp"
#include "lif_counters.hpp"
#include "pktengine/engine.hpp"
#include "rareva/vorta_if.hpp"

namespace pktengine {

namespace {

constexpr uint8_t COMP_STATUS_OK = 0;
constexpr uint8_t COMP_STATUS_DATA_ERROR = 1;

// The transmit queue as one batch walks it.
struct tx_ring_s {
    const host_queue_s &q;
    uint16_t lif;
    uint32_t mask;
    uint64_t ring, sg_ring;
    uint32_t sg_desc_size;    // 0: no SG ring
};

bool
read_desc (const tx_ring_s &r, uint32_t index, vorta_txq_desc *d)
{
    return devq::dma_read(r.ring + uint64_t(index & r.mask) * DESC_SIZE, d, sizeof(*d)) ==
           sdk::SDK_RET_OK;
}

// Appends len bytes at a driver's address; false for an address that is
// none or that cannot be read.
bool
append_piece (const tx_ring_s &r, uint64_t driver_addr, uint16_t len, frame_t *bytes)
{
    uint64_t addr;
    if (!devq::driver_addr(driver_addr, r.q.host_dev(), r.lif, &addr)) {
        return false;
    }
    const size_t at = bytes->size();
    bytes->resize(at + len);
    return len == 0 || devq::dma_read(addr, bytes->data() + at, len) == sdk::SDK_RET_OK;
}

// The descriptor's first piece and SG elements appended; false for a bad
// address or more SG elements than the slot's SG descriptor holds.
bool
append_desc (const tx_ring_s &r, uint32_t index, const vorta_txq_desc &d, frame_t *bytes)
{
    const uint8_t nsge = vorta_txq_desc_nsge(d.cmd);
    if (uint32_t(nsge) * SG_ELEM_SIZE > r.sg_desc_size) {
        return false;
    }
    if (!append_piece(r, vorta_txq_desc_addr(d.cmd), d.len, bytes)) {
        return false;
    }
    const uint64_t sg = r.sg_ring + uint64_t(index & r.mask) * r.sg_desc_size;
    for (uint8_t i = 0; i < nsge; i++) {
        vorta_txq_sg_elem e;
        if (devq::dma_read(sg + uint64_t(i) * SG_ELEM_SIZE, &e, sizeof(e)) != sdk::SDK_RET_OK ||
            !append_piece(r, e.addr, e.len, bytes)) {
            return false;
        }
    }
    return true;
}

bool
starts_tso (const vorta_txq_desc &d)
{
    return vorta_txq_desc_opcode(d.cmd) == VORTA_TXQ_DESC_OPCODE_TSO &&
           (vorta_txq_desc_flags(d.cmd) & VORTA_TXQ_DESC_FLAG_TSO_SOT);
}

bool
ends_tso (const vorta_txq_desc &d)
{
    return vorta_txq_desc_flags(d.cmd) & VORTA_TXQ_DESC_FLAG_TSO_EOT;
}

// The packet at index: how many descriptors it takes (0 when its TSO end
// is not posted yet, up to avail), and whether its bytes were read.
struct packet_read_s {
    uint32_t descs;
    bool good;
};

packet_read_s
read_packet (const tx_ring_s &r, uint32_t index, uint32_t avail, tx_packet_s *pkt)
{
    vorta_txq_desc first;
    if (!read_desc(r, index, &first)) {
        return {1, false};
    }
    *pkt = {vorta_txq_desc_opcode(first.cmd), vorta_txq_desc_flags(first.cmd), first.vlan_tci,
            first.hdr_len, first.mss, {}};
    bool good = append_desc(r, index, first, &pkt->bytes);
    if (!starts_tso(first) || ends_tso(first)) {
        return {1, good};
    }
    for (uint32_t n = 1; n < avail; n++) {
        vorta_txq_desc d;
        if (!read_desc(r, index + n, &d)) {
            return {n + 1, false};
        }
        good = good && append_desc(r, index + n, d, &pkt->bytes);
        if (ends_tso(d)) {
            pkt->flags |= VORTA_TXQ_DESC_FLAG_TSO_EOT;
            return {n + 1, good};
        }
    }
    return {0, false};
}

// The completion ring as one batch writes it.
struct tx_comp_s {
    const host_queue_s &q;
    uint64_t ring;
    uint32_t size;
    comp_state_s at;
    uint32_t written = 0;

    bool write(uint8_t status, uint16_t comp_index)
    {
        vorta_txq_comp c{};
        c.status = status;
        c.comp_index = comp_index;
        c.color = at.colour ? VORTA_COMP_COLOR : 0;
        uint8_t bytes[16];
        memcpy(bytes, &c, sizeof(bytes));
        if (!write_completion(ring + uint64_t(at.slot) * size, bytes)) {
            return false;
        }
        at = comp_state_next(at, q.entries());
        written++;
        return true;
    }
};

}    // namespace

void
engine::tx_notice (uint16_t lif, uint32_t qid)
{
    std::lock_guard lock(mutex_);
    if (find_lif(lif) == nullptr) {
        scan_lifs();
    }
    if (const lif_s *l = find_lif(lif)) {
        serve_tx(*l, qid);
    }
}

void
engine::sweep (void)
{
    std::lock_guard lock(mutex_);
    scan_lifs();
    for (const lif_s &l : lifs_) {
        for (uint32_t qid = 0; qid < l.tx.count; qid++) {
            serve_tx(l, qid);
        }
    }
}

void
engine::serve_tx (const lif_s &lif, uint32_t qid)
{
    if (qid >= lif.tx.count) {
        return;
    }
    host_queue_s q;
    if (!q.read(lif.tx.base + uint64_t(qid) * lif.tx.size) || !ethernet_host_queue(q, false) ||
        !q.enabled()) {
        return;
    }
    const uint32_t mask = q.mask();
    const uint32_t p_index = q.u16(QS_P_INDEX) & mask;
    uint32_t c_index = q.u16(QS_C_INDEX) & mask;
    if (c_index == p_index) {
        return;
    }
    const uint64_t sg_ring = q.u64(QS_SG_RING);
    const tx_ring_s ring{q, uint16_t(lif.id), mask, q.u64(QS_RING), sg_ring,
                         sg_ring ? 1u << (q.bytes[QS_TX_SG_DESC] >> 4) : 0};
    tx_comp_s comp{q, q.u64(QS_CQ_RING), q.comp_size(QS_TX_CQ_DESC),
                   comp_state_decode(q.u32(QS_COMP_STATE), q.entries())};

    // Good packets are answered together by one completion, at their last
    // descriptor; a bad one ends the batch before it and has its own.
    bool batch_open = false;
    uint16_t batch_last = 0;
    while (c_index != p_index) {
        const uint32_t avail = (p_index - c_index) & mask;
        tx_packet_s pkt;
        const packet_read_s got = read_packet(ring, c_index, avail, &pkt);
        if (got.descs == 0) {
            break;    // the rest of a TSO packet is not posted yet
        }
        const uint16_t last = uint16_t((c_index + got.descs - 1) & mask);
        if (got.good) {
            std::vector<frame_t> frames;
            if (parts_.tx_frames(pkt, &frames)) {
                forward_from_host(lif.id, frames);
            } else {
                lif_count(lif.id, lif_tx_counters(pkt.bytes).drop_packets, 1);
                count_drop(DROP_OFFLOAD);
            }
            batch_open = true;
            batch_last = last;
        } else {
            if (batch_open) {
                comp.write(COMP_STATUS_OK, batch_last);
                batch_open = false;
            }
            lif_count(lif.id, offsetof(vorta_lif_stats, tx_desc_data_error), 1);
            count_drop(DROP_TX_DESC_ERROR);
            comp.write(COMP_STATUS_DATA_ERROR, last);
        }
        c_index = (c_index + got.descs) & mask;
    }
    if (batch_open) {
        comp.write(COMP_STATUS_OK, batch_last);
    }
    q.write_c_index(uint16_t(c_index));
    q.write_comp_state(comp.at);
    if (comp.written) {
        raise(q, false);
    }
}

}    // namespace pktengine
