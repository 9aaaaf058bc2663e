// The restore of a VF's queues from a validated KYV_CMD_VF_INIT blob: the
// 64-byte queue states the DMA programs read, byte for byte, each written
// whole, fenced and its P4+ cache invalidated, the prefetch state of a queue
// last; then RSS and the interrupts. The queues come back stopped.
#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "kyv/kyv_utils.hpp"
#include "kyv_vf_init.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/qstate_write.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"

namespace {

// Rebuilds a VF's queues in the NIC's memory from the records of a host blob, so that they go on
// from the saved indexes and generations. RestoreQueueState first takes the counts, sizes and
// addresses into the LIF, because later steps read them, then restores the Tx queues, the Rx
// queues, RSS and the interrupts. Each queue step resolves its program offsets, fills zeroed
// images in local memory and hands them to qstate_write. The byte positions must agree with those
// that kyv_save.cpp reads and kyv_quiesce.cpp clears.
constexpr uint32_t TX_CACHE = sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA;
// An Rx queue is served by programs of two pipelines, sxdma for its prefetch stage and rxdma for
// its packet stage, so its writes invalidate every P4+ cache and not just one.
constexpr uint32_t RX_CACHE = sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;
constexpr const char *TX_PROGRAM = "txdma_stage0.bin";
constexpr const char *RX_PROGRAM = "rxdma_stage0.bin";
constexpr const char *SX_PROGRAM = "sxdma_stage0.bin";
constexpr const char *TX_PKT_LABEL = "__kyv_pkt_tx_qstate_fetch_trampoline";
constexpr const char *TX_PREF_LABEL = "__kyv_pref_tx_qstate_fetch_trampoline";
constexpr const char *RX_PKT_LABEL = "__kyv_pkt_rx_app_header_trampoline";
constexpr const char *RX_PREF_LABEL = "__kyv_pref_rx_qstate_fetch_trampoline";
// Ring addresses from the host are ORed with this bit and with the LIF id from bit 52 up. An
// address must therefore stay below bit 52, or it would mix with the id.
constexpr uint64_t HOST_TAG = 1ull << 63;
constexpr unsigned HOST_LIF_SHIFT = 52;
constexpr uint32_t RSS_INDIR_ENTRIES = 128;

// A zeroed 64-byte queue-state image and its fields.
struct image {
    uint8_t b[KYV_QSTATE_SIZE] = {};

    template <typename T>
    void le(size_t at, T v) { rec_put<T>(b, at, v); }
    // Swapping first and then storing little endian leaves the high byte first: 0x0123 is stored
    // as 01 23.
    void be16(size_t at, uint16_t v) { le<uint16_t>(at, __builtin_bswap16(v)); }
    // Keeps the address in units of 64 bytes, so the low six bits are lost. The callers pass their
    // addresses through aligned() first; addr64_at in kyv_save.cpp is the reverse.
    void addr64(size_t at, uint64_t addr) { le<uint32_t>(at, uint32_t(addr >> 6)); }
    // The low 56 bits, little endian.
    void low56(size_t at, uint64_t v) { memcpy(b + at, &v, 7); }
};

// The integer part of log2, kept to 4 bits.
uint8_t
log2_of (uint32_t v)
{
    // Zero is caught first because __builtin_clz is undefined for it. 512 gives 9 and 300 gives 8,
    // so a size that is no power of two is rounded down. The mask keeps the result within the
    // nibble that the images give it.
    return v == 0 ? 0 : uint8_t((31 - __builtin_clz(v)) & 0xF);
}

uint8_t
capped (uint8_t log2, uint8_t cap)
{
    // Only the low nibble of the cap counts. A 4096-entry ring has log2 12, and a cap of 9 turns
    // that into 9.
    return std::min<uint8_t>(log2, cap & 0xF);
}

bool
pow2 (uint32_t v)
{
    return v != 0 && (v & (v - 1)) == 0;
}

void
aligned (uint64_t addr)
{
    // Zero stands for a region or queue state that has no address; asserting here stops the
    // restore before such an address is written to or stored in an image.
    SDK_ASSERT(addr != 0 && addr % 64 == 0);
}

// The interrupt's coalescing time for its moderation level.
uint32_t
coal_of (const kyv_intr_rec &r)
{
    // Level 9 derives the time from the record's rate, for example 20000 gives 1000000 / 20000 =
    // 50, and a rate of 0 gives 0 instead of a division by zero. Levels not listed mean no
    // coalescing.
    switch (r.mod_level) {
    case 1:
        return 10;
    case 7:
        return 125;
    case 9:
        return r.rate ? 1000000 / r.rate : 0;
    default:
        return 0;
    }
}

}    // namespace

// The cmd gives offsets into params, the blob's start, and cfg_data gives the counts. An error
// returns at once: queues already written stay written, and active_q_cnt and the state keep their
// former values. The params buffer must be writable, since the branch without RSS clears the table
// inside it.
status_code_t
KyvLif::RestoreQueueState (const void *cmd, const void *cfg_data, uint8_t *params, uint32_t)
{
    const kyv_vf_init_cmd c = kyv_vf_init_cmd::from(cmd);
    const kyv_vf_cfg cfg = kyv_vf_cfg::from(cfg_data);
    mtu = cfg.mtu;
    lif_pstate.mtu = cfg.mtu;
    // Set before the queue loops: they run up to these counts, and RestoreRxQState computes a
    // second queue number from num_active_rxq.
    num_active_txq = uint8_t(cfg.num_txq);
    num_active_rxq = uint8_t(cfg.num_rxq);
    num_intrs = uint8_t(cfg.num_intrs);
    stats_buf_size = c.stats_size;
    status_buf_size = c.status_size;
    dma_stats_iova = c.stats_addr;
    dma_status_iova = c.status_addr;
    NIC_LOG_DEBUG("{}: dma_stats_iova: {}, size: {}, dma_status_iova: {}, size {}", Name(),
                  dma_stats_iova, stats_buf_size, dma_status_iova, status_buf_size);

    for (uint8_t q = 0; q < num_active_txq; q++) {
        if (status_code_t s = RestoreTxQState(q, params + c.txq_offset + KYV_TXQ_REC_SIZE * q,
                                              true)) {
            return s;
        }
    }
    for (uint8_t q = 0; q < num_active_rxq; q++) {
        if (status_code_t s = RestoreRxQState(q, params + c.rxq_offset + KYV_RXQ_REC_SIZE * q,
                                              true)) {
            return s;
        }
    }

    uint8_t *rss_block = params + c.rss_offset;
    const kyv_rss_block rss = kyv_rss_block::from(rss_block);
    uint8_t *indir = rss_block + KYV_RSS_INDIR_OFFSET;
    status_code_t status;
    // With one Rx queue, an empty table or no hash types there is nothing to spread. The other
    // branch still programs a key, a hash type and a full table, all zero, so that no earlier RSS
    // set-up stays in force.
    if (cfg.num_rxq > 1 && rss.indir_size != 0 && rss.hash_types != 0) {
        NIC_LOG_DEBUG("{}: enable RSS and setup indir table", Name());
        memcpy(lif_pstate.rss_key, rss_block + KYV_RSS_KEY_OFFSET, ETHLIF_RSS_KEY_LEN);
        SetRxRSSHashType(rss.hash_types);
        status = SetRxRSSIndirTable(indir, rss.indir_size);
    } else {
        NIC_LOG_DEBUG("{}: RSS disabled", Name());
        memset(lif_pstate.rss_key, 0, ETHLIF_RSS_KEY_LEN);
        SetRxRSSHashType(0);
        memset(indir, 0, RSS_INDIR_ENTRIES);
        status = SetRxRSSIndirTable(indir, RSS_INDIR_ENTRIES);
    }
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Fail to set rss indir table, status {}", Name(), status);
        return status;
    }
    RestoreIntrState(c.automask != 0, num_intrs, params + c.intr_offset);
    // Set only once queues and RSS are in place. A nonzero count with the state DOWN is what
    // KyvVfGetQState asks for, while QuiesceLif refuses until the LIF is UP.
    lif_pstate.active_q_cnt = cfg.num_txq + cfg.num_rxq;
    lif_pstate.state = LIF_STATE_DOWN;
    return VORTA_RC_SUCCESS;
}

// Builds three linked states: prefetch, packet and completion. The packet state holds the
// addresses of the other two, and both stages share the sopq and prefq rings. The flag sets bit 7
// of the packet state's byte 50; RestoreQueueState passes true.
status_code_t
KyvLif::RestoreTxQState (uint8_t qid, const void *txq, bool flag)
{
    // The qid scales into every per-queue region below and indexes txq_intr, so it has to be
    // within both limits.
    SDK_ASSERT(qid < spec->txq_count && qid < KYV_MAX_QUEUES);
    const kyv_txq_rec t = kyv_txq_rec::from(txq);
    NIC_LOG_INFO("{}: Restore TxQueue: {}", Name(), qid);
    NIC_LOG_INFO("    tx_ring_base:  {}  size: {}  prodIdx: {} conIdx: {}, gen: {}", t.ring_base,
                 t.ring_size, t.pindex, t.cindex, t.ring_gen);
    NIC_LOG_INFO("    tx_comp_ring_base: {}, prodIdx: {}, tx_comp_gen: {}, intr_index: {}",
                 t.comp_ring_base, t.comp_pindex, t.comp_gen, t.intr_index);

    const uint64_t pref_qstate = QstateAddr(KYV_QTYPE_TX_PREF, qid);
    const uint64_t pkt_qstate = QstateAddr(KYV_QTYPE_TX_PKT, qid);
    const uint64_t cq = kyv_tx_cq_state_base + qid * KYV_TX_CQ_Q;
    const uint64_t tso = kyv_tx_tso_hdr_buf_base + qid * KYV_TX_TSO_Q;
    const uint64_t sopq = kyv_tx_sop_queue_base + qid * KYV_TX_SOP_Q;
    const uint64_t prefq = kyv_tx_pref_queue_base + qid * KYV_TX_PREF_Q;
    NIC_LOG_DEBUG("{}: pref_qstate: {} pkt_qstate: {} cq_addr: {} tso_hdr: {} sopq: {} prefq: {}",
                  Name(), pref_qstate, pkt_qstate, cq, tso, sopq, prefq);
    for (uint64_t a : {pref_qstate, pkt_qstate, cq, tso, sopq, prefq}) {
        aligned(a);
    }

    // Both offsets are looked up before the first write, so a failed lookup leaves this queue's
    // state in NIC memory as it was.
    uint8_t pref_pc = 0, pkt_pc = 0;
    if (sdk::asic::get_pc_offset(pd->pinfo_, TX_PROGRAM, TX_PREF_LABEL, &pref_pc) < 0) {
        NIC_LOG_ERR("Fail to get pc offset of program txdma_stage0.bin label: {}", TX_PREF_LABEL);
        return VORTA_RC_ERROR;
    }
    if (sdk::asic::get_pc_offset(pd->pinfo_, TX_PROGRAM, TX_PKT_LABEL, &pkt_pc) < 0) {
        NIC_LOG_ERR("{}: Fail to get pc offset of program txdma_stage0.bin label: {}", Name(),
                    TX_PKT_LABEL);
        return VORTA_RC_ERROR;
    }
    const uint16_t lif = uint16_t(HwLifId());
    const uint64_t tag = HOST_TAG | (uint64_t(HwLifId()) << HOST_LIF_SHIFT);
    const uint8_t size_log2 = log2_of(t.ring_size);
    // The record's index counts from the LIF's first interrupt. The program gets the absolute
    // number, while txq_intr keeps the relative one.
    const uint16_t intr = uint16_t(res->intr_base + t.intr_index);
    // Two nibbles in one byte: cosA 2 and cosB 3 give 0x32.
    const uint8_t cos = uint8_t((cosA & 0xF) | (cosB & 0xF) << 4);

    image pref;
    pref.b[0] = pref_pc;
    pref.b[2] = cos;
    pref.b[5] = 0x21;
    pref.le<uint16_t>(8, t.pindex);
    // The fetch index at 10 and the one at 14 both restart at the saved consumer, so descriptors
    // fetched but not completed before the save are fetched again. SaveTxQState reads these same
    // two fields back.
    pref.le<uint16_t>(10, t.cindex);
    pref.le<uint16_t>(12, t.cindex);
    pref.le<uint16_t>(14, t.cindex);
    pref.be16(16, t.cindex);
    // The bit that ClearStageEnable tests and clears at a quiesce.
    pref.b[22] = 0x10;
    pref.b[23] = 0x01;
    // Capped log2 in the low nibble, real log2 in the high one: for 4096 entries and a cap of 9
    // the byte is 0xC9.
    pref.b[24] = uint8_t(capped(size_log2, tx_ring_cap_hi) | size_log2 << 4);
    // Tx keeps the generation in byte 25 and the sizes in 24; the Rx prefetch state has the two
    // the other way round.
    pref.b[25] = t.ring_gen ? 0x80 : 0;
    pref.b[27] = 0x40;
    pref.b[40] = capped(size_log2, tx_ring_cap_lo);
    pref.addr64(41, prefq);
    pref.addr64(45, sopq);
    pref.low56(49, t.ring_base | tag);
    pref.b[57] = 0x01;

    image pkt;
    pkt.b[0] = pkt_pc;
    pkt.b[2] = cos;
    pkt.b[5] = 0x10;
    // Byte 12 carries the packet stage's enable bit and byte 14 its stopped bit. Starting with the
    // stopped bit set lets AllQueuesStopped accept a queue that has not run since its restore.
    pkt.b[12] = 0x80;
    pkt.b[14] = 0x01;
    pkt.addr64(16, sopq);
    pkt.b[20] = uint8_t(0x04 | capped(size_log2, tx_ring_cap_lo) << 4);
    pkt.addr64(21, prefq);
    pkt.b[25] = uint8_t(capped(size_log2, tx_ring_cap_hi) << 4);
    pkt.addr64(26, pref_qstate);
    pkt.addr64(30, tso);
    // SaveTxQState follows this address to find the completion index and generation.
    pkt.addr64(35, cq);
    pkt.le<uint64_t>(39, t.comp_ring_base | tag);
    pkt.b[47] = uint8_t(size_log2 << 4);
    pkt.le<uint16_t>(48, intr);
    pkt.b[50] = uint8_t(0x40 | (flag ? 0x80 : 0));
    pkt.b[51] = uint8_t(size_log2 << 4);
    pkt.le<uint16_t>(52, lif);
    pkt.b[54] = 1;
    pkt.b[55] = qid;

    image cq_state;
    cq_state.be16(0, t.comp_pindex);
    // The 4-bit log2 sits in bits 3 to 6 and so never reaches the generation in bit 7. For 4096
    // entries the byte is 0x61, or 0xE1 with the generation set.
    cq_state.b[2] = uint8_t(0x01 | size_log2 << 3 | (t.comp_gen ? 0x80 : 0));
    cq_state.le<uint16_t>(9, lif);
    cq_state.b[11] = 1;
    cq_state.le<uint32_t>(12, qid);

    txq_intr[qid] = uint8_t(t.intr_index);
    qstate_write(cq, cq_state.b, KYV_QSTATE_SIZE, TX_CACHE);
    qstate_write(pkt_qstate, pkt.b, KYV_QSTATE_SIZE, TX_CACHE);
    qstate_write(pref_qstate, pref.b, KYV_QSTATE_SIZE, TX_CACHE);
    return VORTA_RC_SUCCESS;
}

// Works as RestoreTxQState does, with two descriptor rings and one completion ring. The prefetch
// state describes ring 1, while the state called ring1 holds ring 2 and the completion ring, so
// take care which image a field belongs in.
status_code_t
KyvLif::RestoreRxQState (uint8_t qid, const void *rxq, bool flag)
{
    SDK_ASSERT(qid < spec->rxq_count && qid < KYV_MAX_QUEUES);
    const kyv_rxq_rec r = kyv_rxq_rec::from(rxq);
    NIC_LOG_INFO("{}: Restore RxQueue: {}", Name(), qid);
    NIC_LOG_INFO("    rx_ring1_base:  {}  size: {}  prodIdx: {} conIdx: {} gen: {}", r.ring1_base,
                 r.ring1_size, r.ring1_pindex, r.ring1_cindex, r.ring1_gen);
    NIC_LOG_INFO("    rx_ring2_base:  {}  size: {}  prodIdx: {} conIdx: {} gen: {}", r.ring2_base,
                 r.ring2_size, r.ring2_pindex, r.ring2_cindex, r.ring2_gen);
    NIC_LOG_INFO("    comp_ring_base: {}, prodIdx: {} gen: {} intr_index: {}", r.comp_ring_base,
                 r.comp_pindex, r.comp_gen, r.intr_index);
    NIC_LOG_INFO("    type0_len: {}    ring1_type1_len:  {}  ring2_type1_len: {}", r.type0_len,
                 r.ring1_type1_len, r.ring2_type1_len);

    const uint64_t pref_qstate = QstateAddr(KYV_QTYPE_RX_PREF, qid);
    const uint64_t pkt_qstate = QstateAddr(KYV_QTYPE_RX_PKT, qid);
    const uint64_t ring1_qstate = QstateAddr(KYV_QTYPE_RX_RING1, qid);
    const uint64_t sopq = kyv_rx_sop_queue_base + qid * KYV_RX_SOP_Q;
    const uint64_t prefq = kyv_rx_pref_queue_base + qid * KYV_RX_PREF_Q;
    const uint64_t stats = kyv_rx_stats_base + qid * KYV_RX_STATS_Q;
    NIC_LOG_DEBUG("   pref_qtstate: {} pkt_qstate: {}  ring1_qstate: {}", pref_qstate, pkt_qstate,
                  ring1_qstate);
    NIC_LOG_DEBUG("   sopq_ring_base: {}  prefq_ring_base: {} rx_stats_base: {}", sopq, prefq,
                  stats);
    for (uint64_t a : {pref_qstate, pkt_qstate, ring1_qstate, sopq, prefq, stats}) {
        aligned(a);
    }

    uint8_t pref_pc = 0, pkt_pc = 0;
    if (sdk::asic::get_pc_offset(pd->pinfo_, SX_PROGRAM, RX_PREF_LABEL, &pref_pc) < 0) {
        NIC_LOG_ERR("{}: Failed to get PC offset of program: sxdma_stage0.bin label: {}", Name(),
                    RX_PREF_LABEL);
        return VORTA_RC_ERROR;
    }
    if (sdk::asic::get_pc_offset(pd->pinfo_, RX_PROGRAM, RX_PKT_LABEL, &pkt_pc) < 0) {
        NIC_LOG_ERR("{}: Failed to get PC offset of program: rxdma_stage0.bin label: {}", Name(),
                    RX_PKT_LABEL);
        return VORTA_RC_ERROR;
    }
    const uint16_t lif = uint16_t(HwLifId());
    const uint64_t tag = HOST_TAG | (uint64_t(HwLifId()) << HOST_LIF_SHIFT);
    const uint8_t r1_log2 = log2_of(r.ring1_size);
    const uint8_t r1_capped = capped(r1_log2, rx_ring_cap_hi);
    // A size of 0 means that the queue has no second ring; its size field and its bits in the
    // packet state then stay zero.
    const bool ring2 = r.ring2_size != 0;
    const uint16_t intr = uint16_t(res->intr_base + r.intr_index);

    image pref;
    pref.b[0] = pref_pc;
    pref.b[2] = 0x44;
    pref.b[5] = 0x21;
    pref.le<uint16_t>(8, r.ring1_pindex);
    pref.le<uint16_t>(10, r.ring1_cindex);
    pref.le<uint16_t>(12, r.ring1_cindex);
    pref.le<uint16_t>(14, r.ring1_cindex);
    pref.be16(16, r.ring1_cindex);
    pref.b[22] = 0x10;
    pref.b[23] = 0x01;
    pref.b[24] = r.ring1_gen ? 0x80 : 0;
    pref.b[25] = uint8_t(r1_capped | r1_log2 << 4);
    pref.b[30] = 0x04;
    pref.low56(31, r.ring1_base | tag);
    pref.addr64(39, prefq);
    pref.addr64(43, sopq);
    pref.b[47] = uint8_t(r1_capped << 4);
    pref.le<uint16_t>(48, lif);
    pref.b[50] = qid;

    image pkt;
    pkt.b[0] = pkt_pc;
    pkt.b[5] = 0x10;
    pkt.b[12] = 0x80;
    // The Rx stopped bit is in byte 13, not in byte 14 as for Tx.
    pkt.b[13] = 0x01;
    pkt.addr64(15, sopq);
    pkt.b[19] = uint8_t(0x02 | r1_capped << 4);
    // Real log2 low and capped log2 high here, the reverse of the prefetch state's byte 25.
    pkt.b[20] = uint8_t(r1_log2 | r1_capped << 4);
    pkt.b[21] = qid;
    pkt.addr64(30, pref_qstate);
    pkt.addr64(34, prefq);
    pkt.addr64(38, ring1_qstate);
    pkt.addr64(42, stats);
    // Second rings are numbered after the first ones: with 4 active Rx queues, queue 1 gets 5.
    pkt.le<uint16_t>(46, uint16_t(qid + num_active_rxq));
    pkt.b[48] = 0x0A;
    pkt.le<uint16_t>(50, intr);
    uint8_t b52 = flag ? 0x80 : 0;
    if (ring2) {
        b52 |= 0x20;
        // A length that is a power of two is also given as its log2. With the flag set, 2048 makes
        // byte 52 0xBB, while 1500 makes it 0xA0 and leaves only the plain length at 53.
        if (pow2(r.ring2_type1_len)) {
            b52 |= uint8_t(0x10 | log2_of(r.ring2_type1_len));
        }
        pkt.le<uint16_t>(53, r.ring2_type1_len);
    }
    pkt.b[52] = b52;
    pkt.le<uint16_t>(55, lif);
    pkt.b[58] = qid;

    image ring1;
    ring1.b[5] = 0x11;
    ring1.le<uint16_t>(8, r.ring2_pindex);
    ring1.le<uint16_t>(10, r.ring2_cindex);
    // Big endian, unlike ring 2's indexes just before it; SaveRxQState reads each in the same
    // order.
    ring1.be16(12, r.comp_pindex);
    ring1.b[14] = r.comp_gen ? 0x80 : 0;
    ring1.b[15] = ring2 ? log2_of(r.ring2_size) : 0;
    ring1.le<uint64_t>(16, r.ring2_base | tag);
    ring1.le<uint64_t>(24, r.comp_ring_base | tag);
    ring1.le<uint16_t>(32, lif);
    ring1.b[34] = 0x05;
    ring1.b[35] = qid;
    ring1.b[39] = r.ring2_gen ? 0x80 : 0;
    // Sum of both ring sizes, high byte first: 512 and 2048 give 2560, stored as 0A 00.
    ring1.be16(40, uint16_t(r.ring1_size + r.ring2_size));

    rxq_intr[qid] = r.intr_index;
    qstate_write(ring1_qstate, ring1.b, KYV_QSTATE_SIZE, RX_CACHE);
    qstate_write(pkt_qstate, pkt.b, KYV_QSTATE_SIZE, RX_CACHE);
    qstate_write(pref_qstate, pref.b, KYV_QSTATE_SIZE, RX_CACHE);
    return VORTA_RC_SUCCESS;
}

// Interrupt i of the blob becomes the LIF's interrupt intr_base + i. Records past KYV_MAX_QUEUES
// are passed over without an error, and the result is always success.
status_code_t
KyvLif::RestoreIntrState (bool automask, uint8_t count, const void *intrs)
{
    NIC_LOG_DEBUG("{}: Restore intr, num_intrs: {} automask: {} ", Name(), count, automask);
    intr_unmask_bitmap = 0;
    for (uint8_t i = 0; i < count && i < KYV_MAX_QUEUES; i++) {
        const kyv_intr_rec r =
            kyv_intr_rec::from(static_cast<const uint8_t *>(intrs) + KYV_INTR_REC_SIZE * i);
        const uint32_t coal = coal_of(r);
        intr_coal[i] = uint8_t(coal);
        intr_pkt_count[i] = 0;
        coal_clock(&coal_eval_time);
        NIC_LOG_DEBUG("{}: intr {}  imr: {}  pending {}  intrInterval: {} modLevl: {}", Name(), i,
                      r.imr, r.pending, coal, r.mod_level);
        kyv_set_intr_state(uint16_t(res->intr_base + i), automask, r.pending, coal);
        // The interrupts to be unmasked are only noted here. Masks 0, 1, 0 leave the bitmap at
        // 0b101.
        if (r.imr == 0) {
            intr_unmask_bitmap |= 1u << i;
        }
    }
    return VORTA_RC_SUCCESS;
}
