// The pass-through LIF's queue statistics and stopped-queue status for the
// VF's driver: one record per queue gathered in the EDMA buffer and copied
// into the host's buffers; the status only when a queue stopped on an error.
#include <cstring>

#include "common/cmd_fields.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

// Gathers a VF's queue records in the one EDMA buffer and copies them to the host addresses held
// in dma_stats_iova and dma_status_iova. KyvVFGetQueueStatsAndStatus drives the work: state
// checks, Tx records, Rx records, then the status block, which reuses the same buffer. CopyToHost
// reads from the head of that buffer, so its contents must be copied out before it is filled again
// from the start. On the way, selected counters are summed per interrupt and handed to the
// interrupt coalescing update.
constexpr uint32_t TX_STATS_REC = 80;
constexpr uint32_t RX_STATS_REC = 64;
constexpr uint32_t SINGLE_COPY_MAX = 4096;
constexpr uint64_t HOST_ADDR_FLAG = 1ull << 63;
// The LIF statistics block's transmit values, read as two 64-byte halves.
constexpr uint32_t LIF_STATS_TX_LO = 0x80, LIF_STATS_TX_HI = 0xC0;
constexpr uint32_t CQ_COUNTERS = 24;    // four big-endian counters
constexpr uint32_t STATUS_HEADER = 12;

uint64_t
u64_at (const uint8_t *b, size_t at)
{
    return rec_get<uint64_t>(b, at);
}

// The queue's stop, when its status byte says it stopped on an error (a
// stopped bit without a code is no stop): the code, else 0.
uint8_t
stop_code (uint8_t status)
{
    // Bit 0 is the stopped flag and bits 2 to 7 hold the code; bit 1 is ignored. 0x0D gives code
    // 3, while 0x01 and 0x0C both give 0.
    return (status & 0x01) ? uint8_t(status >> 2) : 0;
}

}    // namespace

void
KyvLif::GetTxQStats (uint8_t qid, void *rec)
{
    SDK_ASSERT(num_active_txq != 0 && qid < num_active_txq);
    auto *r = static_cast<uint8_t *>(rec);
    // The EDMA buffer still holds data from earlier use, and queues other than 0 leave 0x10 to
    // 0x3F unwritten, so the record must be zeroed first.
    memset(r, 0, TX_STATS_REC);
    // These values exist once per LIF, so only queue 0's record carries them. A reader adding up
    // the records of all queues then counts them once.
    if (qid == 0) {
        uint8_t lif_tx[128];
        sdk::lib::pal_mem_rd(lif_stats_addr + LIF_STATS_TX_LO, lif_tx, 64, 0);
        sdk::lib::pal_mem_rd(lif_stats_addr + LIF_STATS_TX_HI, lif_tx + 64, 64, 0);
        // Offsets within the block, less 0x80.
        rec_put<uint64_t>(r, 0x10, u64_at(lif_tx, 0x18));    // multicast packets
        rec_put<uint64_t>(r, 0x18, u64_at(lif_tx, 0x10));    // multicast bytes
        rec_put<uint64_t>(r, 0x20, u64_at(lif_tx, 0x28));    // broadcast packets
        rec_put<uint64_t>(r, 0x28, u64_at(lif_tx, 0x20));    // broadcast bytes
        rec_put<uint64_t>(r, 0x30, u64_at(lif_tx, 0x70));    // DMA errors
        // Three separate drop counters, at 0xC8, 0xD8 and 0xE8 of the block, are folded into the
        // record's single field.
        rec_put<uint64_t>(r, 0x38, u64_at(lif_tx, 0x48) + u64_at(lif_tx, 0x58) +
                                       u64_at(lif_tx, 0x68));    // drops
    }
    uint8_t counters[32];
    sdk::lib::pal_mem_rd(kyv_tx_cq_state_base + qid * KYV_TX_CQ_Q + CQ_COUNTERS, counters,
                         sizeof(counters), 0);
    // Record offset for each hardware counter in turn: the first two go to the record's tail, the
    // last two to its head. The byte swap turns them into the little-endian order of the host's
    // record.
    static const uint32_t to[4] = {0x40, 0x48, 0x00, 0x08};
    for (uint32_t i = 0; i < 4; i++) {
        rec_put<uint64_t>(r, to[i], __builtin_bswap64(u64_at(counters, 8 * i)));
    }
}

void
KyvLif::GetRxQStats (uint8_t qid, void *rec)
{
    SDK_ASSERT(qid < num_active_rxq);
    uint8_t block[RX_STATS_REC];
    sdk::lib::pal_mem_rd(kyv_rx_stats_base + qid * KYV_RX_STATS_Q, block, sizeof(block), 0);
    auto *r = static_cast<uint8_t *>(rec);
    // The record is the hardware block rotated by 16 bytes: block bytes 16 to 63 come first and
    // bytes 0 to 15 end up at offset 48. Record offset 0x10 is therefore block offset 0x20.
    memcpy(r, block + 16, RX_STATS_REC - 16);
    memcpy(r + RX_STATS_REC - 16, block, 16);
}

void
KyvLif::GetTxQStatus (uint8_t qid, void *status)
{
    auto *s = static_cast<uint8_t *>(status);
    // For Tx the prefetch stage's code wins, and the packet stage is read only when prefetch shows
    // no stop. This is the reverse of the Rx order.
    uint8_t code = stop_code(qstate_byte(KYV_QTYPE_TX_PREF, qid, 23));
    if (code == 0) {
        code = stop_code(qstate_byte(KYV_QTYPE_TX_PKT, qid, 14));
    }
    if (code != 0) {
        // The word at offset 4 is a bitmap of stopped Tx queues, so the bit is ORed in to keep
        // those of earlier queues. The 32-bit word limits qid to 31.
        rec_put<uint32_t>(s, 4, rec_get<uint32_t>(s, 4) | 1u << qid);
        s[STATUS_HEADER + qid] = code;
    }
}

void
KyvLif::GetRxQStatus (uint8_t qid, void *status)
{
    auto *s = static_cast<uint8_t *>(status);
    // The packet stage's code wins over the prefetch stage's.
    const uint8_t pref = stop_code(qstate_byte(KYV_QTYPE_RX_PREF, qid, 23));
    const uint8_t pkt = stop_code(qstate_byte(KYV_QTYPE_RX_PKT, qid, 13));
    const uint8_t code = pkt != 0 ? pkt : pref;
    if (code != 0) {
        rec_put<uint32_t>(s, 8, rec_get<uint32_t>(s, 8) | 1u << qid);
        // Rx codes follow the Tx codes: with 2 Tx queues, Rx queue 1 has its code at byte 12 + 2 +
        // 1 = 15.
        s[STATUS_HEADER + num_active_txq + qid] = code;
    }
}

uint8_t
KyvLif::qstate_byte (uint8_t qtype, uint8_t qid, uint32_t offset) const
{
    uint8_t b = 0;
    sdk::lib::pal_mem_rd(QstateAddr(qtype, qid) + offset, &b, 1, 0);
    return b;
}

bool
KyvLif::CopyToHost (uint64_t host_addr, uint32_t size)
{
    // Without a PF LIF there is nothing to copy through, and the caller sees the same failure as
    // for a refused copy. The size is passed on as 16 bits, so it must stay below 65536.
    return pf_lif != nullptr &&
           pf_lif->EdmaCopy(edma_buf_addr, host_addr | HOST_ADDR_FLAG, uint16_t(size)) == 0;
}

status_code_t
KyvLif::KyvVFGetQueueStatsAndStatus (void)
{
    if (lif_pstate.state != LIF_STATE_UP && lif_pstate.state != LIF_STATE_DOWN) {
        NIC_LOG_ERR("{}: Not ready for the stats/status collection.", Name());
        return VORTA_RC_EINVAL;
    }
    if (dma_stats_iova == 0 || dma_status_iova == 0) {
        NIC_LOG_ERR("{}: device reset already, can not collect stats/status", Name());
        return VORTA_RC_EINVAL;
    }
    uint64_t sums[KYV_MAX_QUEUES] = {};
    uint8_t *rec = edma_buf;
    for (uint8_t q = 0; q < num_active_txq; q++, rec += TX_STATS_REC) {
        GetTxQStats(q, rec);
        // Queues sharing an interrupt add up in one slot. The modulo keeps the index inside the
        // array whatever interrupt number is stored.
        sums[txq_intr[q] % KYV_MAX_QUEUES] += u64_at(rec, 0x00);
    }
    const uint32_t tx_bytes = TX_STATS_REC * num_active_txq;
    // The choice depends on the size of the host's buffer, not on the bytes gathered. A split
    // sends the Tx records first and then reuses the buffer from its head for Rx; otherwise the Rx
    // records follow the Tx ones in the buffer.
    const bool split = stats_buf_size > SINGLE_COPY_MAX;
    if (split) {
        if (!CopyToHost(dma_stats_iova, tx_bytes)) {
            NIC_LOG_ERR("{}: EDMA queue busy for txq stats", Name());
            return VORTA_RC_EIO;
        }
        rec = edma_buf;
    }
    for (uint8_t q = 0; q < num_active_rxq; q++, rec += RX_STATS_REC) {
        GetRxQStats(q, rec);
        sums[rxq_intr[q] % KYV_MAX_QUEUES] +=
            u64_at(rec, 0x00) + u64_at(rec, 0x10) + u64_at(rec, 0x20);
    }
    KyvUpdateIntrCoalParams(sums);
    const uint32_t rx_bytes = RX_STATS_REC * num_active_rxq;
    // Both ways give the host the same layout, with the Rx records at tx_bytes. With 2 Tx queues
    // they start at offset 160.
    const bool copied = split ? CopyToHost(dma_stats_iova + tx_bytes, rx_bytes)
                              : CopyToHost(dma_stats_iova, tx_bytes + rx_bytes);
    if (!copied) {
        NIC_LOG_ERR("{}: EDMA queue busy for VF stats", Name());
        return VORTA_RC_EIO;
    }

    const uint32_t status_size = STATUS_HEADER + num_active_txq + num_active_rxq;
    // Clears the statistics already copied out. The bitmaps are built by ORing, and a running
    // queue writes no code, so both rely on starting from zero.
    memset(edma_buf, 0, status_size);
    rec_put<uint16_t>(edma_buf, 0, num_active_txq);
    rec_put<uint16_t>(edma_buf, 2, num_active_rxq);
    for (uint8_t q = 0; q < num_active_txq; q++) {
        GetTxQStatus(q, edma_buf);
    }
    for (uint8_t q = 0; q < num_active_rxq; q++) {
        GetRxQStatus(q, edma_buf);
    }
    const uint32_t tx_stopped = rec_get<uint32_t>(edma_buf, 4);
    const uint32_t rx_stopped = rec_get<uint32_t>(edma_buf, 8);
    // With no queue stopped the host's status buffer is left untouched. A stopped queue is
    // reported through that buffer, not through the return code, which is still success.
    if (tx_stopped == 0 && rx_stopped == 0) {
        return VORTA_RC_SUCCESS;
    }
    NIC_LOG_ERR("{}: some of VF queue stopped, txQueueStatus: {:#x}, rxQueueStatus: {:#x}",
                Name(), tx_stopped, rx_stopped);
    if (!CopyToHost(dma_status_iova, status_size)) {
        NIC_LOG_ERR("{}: EDMA queue busy for VF queue status", Name());
        return VORTA_RC_EIO;
    }
    return VORTA_RC_SUCCESS;
}
