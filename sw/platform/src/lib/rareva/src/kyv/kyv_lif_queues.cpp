// The pass-through LIF's queues and interrupts at run time: starting and
// stopping the queues the restore wrote, masking the interrupts, and the
// adaptive interrupt coalescing.
#include <sys/time.h>

#include <array>
#include <atomic>
#include <utility>

#include "kyv/kyv_utils.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

using sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;
// Starts and stops the LIF's queues by writing single bytes of their states in card memory, and
// retunes interrupt coalescing from packet counts. ActivateLif programs the RSS table, starts the
// active queues and unmasks interrupts, in that order; ResetQueues and ResetIntrState stop the
// queues and mask the interrupts again. The flags queues_stopped and intr_state_reset keep a
// repeated reset from clearing doorbells and interrupts twice, and activation lowers both.
constexpr uint32_t TX_CACHE = sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA;
constexpr uint32_t RX_CACHE = P4PLUS_CACHE_ACTION_ALL;

// Of each queue type's state: its stop-status byte, its stage-enable byte
// and the caches its programs read it through.
struct queue_bytes_s {
    uint8_t status;    // 0 runs the queue, 0xFF stops it
    uint8_t enable;    // cleared by a reset
    uint32_t cache;
};

queue_bytes_s
queue_bytes (uint8_t qtype)
{
    switch (qtype) {
    case KYV_QTYPE_RX_PKT:
        return {13, 12, RX_CACHE};
    case KYV_QTYPE_TX_PKT:
        return {14, 12, TX_CACHE};
    case KYV_QTYPE_TX_PREF:
        return {23, 22, TX_CACHE};
    // Reached for KYV_QTYPE_RX_PREF; ResetQueues turns unknown types away before asking.
    default:
        return {23, 22, RX_CACHE};
    }
}

// A running queue: its status byte cleared and its stage enabled again (a
// quiesce cleared the enable).
std::array<std::pair<uint8_t, uint8_t>, 2>
run_bytes (uint8_t qtype)
{
    const queue_bytes_s q = queue_bytes(qtype);
    const bool pkt = qtype == KYV_QTYPE_TX_PKT || qtype == KYV_QTYPE_RX_PKT;
    // For KYV_QTYPE_TX_PKT this is 0 at byte 14 and 0x80 at byte 12; for KYV_QTYPE_TX_PREF it is 0
    // at byte 23 and 0x10 at byte 22.
    return {{{q.status, 0}, {q.enable, uint8_t(pkt ? 0x80 : 0x10)}}};
}

bool
is_tx (uint8_t qtype)
{
    return qtype == KYV_QTYPE_TX_PKT || qtype == KYV_QTYPE_TX_PREF;
}

void
system_clock (struct timeval *now)
{
    gettimeofday(now, nullptr);
}

constexpr uint64_t COAL_IDLE_DELTA = 32767;
constexpr uint64_t COAL_BUSY_DELTA = 0x80000;
constexpr uint32_t COAL_BUSY_US = 125;
// One step per 65536 packets. COAL_BUSY_DELTA is 8 times 65536, which keeps the index within these
// eight entries; changing one means changing the other.
constexpr uint32_t COAL_STEP_US[] = {10, 20, 40, 50, 60, 80, 100, 110};
constexpr int64_t COAL_EVAL_SLACK_US = 5000;    // evaluations at least 995 ms apart

}    // namespace

KyvLif::clock_fn_t KyvLif::coal_clock = system_clock;

void
KyvLif::QstateBytes (uint8_t qtype, uint8_t qid, const std::pair<uint8_t, uint8_t> *bytes,
                     size_t count, uint32_t action)
{
    const uint64_t addr = QstateAddr(qtype, qid);
    SDK_ASSERT(addr != 0);
    for (size_t i = 0; i < count; i++) {
        sdk::lib::pal_mem_wr(addr + bytes[i].first, &bytes[i].second, 1, 0);
    }
    // The bytes have to be written before the caches are dropped, or a program could load the old
    // state again.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(addr, KYV_QSTATE_SIZE, action);
}

void
KyvLif::StartTxQ (uint8_t qid)
{
    SDK_ASSERT(qid < spec->txq_count);
    for (uint8_t t : {KYV_QTYPE_TX_PKT, KYV_QTYPE_TX_PREF}) {
        QstateBytes(t, qid, run_bytes(t).data(), 2, TX_CACHE);
    }
    // The doorbell comes last, so that both states are runnable before the queue is set going.
    kyv_ring_doorbell(uint16_t(HwLifId()), qid, KYV_QTYPE_TX_PREF, KYV_DB_UPD_START);
}

void
KyvLif::StartRxQ (uint8_t qid)
{
    SDK_ASSERT(qid < spec->rxq_count);
    for (uint8_t t : {KYV_QTYPE_RX_PREF, KYV_QTYPE_RX_PKT}) {
        QstateBytes(t, qid, run_bytes(t).data(), 2, RX_CACHE);
    }
    kyv_ring_doorbell(uint16_t(HwLifId()), qid, KYV_QTYPE_RX_PREF, KYV_DB_UPD_START);
}

status_code_t
KyvLif::ResetQueues (uint8_t qtype)
{
    if (qtype != KYV_QTYPE_RX_PKT && qtype != KYV_QTYPE_TX_PKT && qtype != KYV_QTYPE_TX_PREF &&
        qtype != KYV_QTYPE_RX_PREF) {
        NIC_LOG_ERR("{}: Reset queue is not supported for type {}", Name(), qtype);
        return VORTA_RC_ERROR;
    }
    const queue_bytes_s q = queue_bytes(qtype);
    const uint32_t count = is_tx(qtype) ? spec->txq_count : spec->rxq_count;
    // The third pair clears byte 0 of the state as well. The loop covers the spec's full queue
    // count, not just the active queues.
    const std::pair<uint8_t, uint8_t> stop[] = {{q.status, 0xFF}, {q.enable, 0}, {0, 0}};
    for (uint32_t qid = 0; qid < count; qid++) {
        QstateBytes(qtype, uint8_t(qid), stop, 3, q.cache);
        // Callers stop several types in a row and set queues_stopped after the last; set earlier,
        // it would leave the later types' doorbells uncleared.
        if (!queues_stopped) {
            kyv_clear_doorbell(uint16_t(HwLifId()), uint8_t(qid), qtype);
        }
    }
    return VORTA_RC_SUCCESS;
}

void
KyvLif::ResetIntrState (void)
{
    if (intr_state_reset) {
        return;
    }
    for (uint32_t i = 0; i < spec->intr_count; i++) {
        // Leaves the interrupt masked, with no automask, no pending assertion and no coalescing.
        kyv_set_intr_state(uint16_t(res->intr_base + i), 0, 0, 0);
    }
    intr_state_reset = true;
}

status_code_t
KyvLif::ActivateLif (void)
{
    if (lif_pstate.state != LIF_STATE_DOWN || lif_pstate.active_q_cnt == 0) {
        NIC_LOG_ERR("{}: Not ready for activating lif.", Name());
        return VORTA_RC_EINVAL;
    }
    // The table a quiesce cleared.
    kyv_program_rss_indir_table(uint16_t(HwLifId()), lif_pstate.rss_indir, ETHLIF_RSS_INDIR_LEN,
                                num_active_rxq);
    for (uint8_t q = 0; q < num_active_txq; q++) {
        StartTxQ(q);
    }
    for (uint8_t q = 0; q < num_active_rxq; q++) {
        StartRxQ(q);
    }
    if (intr_unmask_bitmap != 0) {
        for (uint32_t i = 0; i < num_intrs; i++) {
            // Bit i stands for the LIF's interrupt i: with three interrupts, a bitmap of 5 unmasks
            // intr_base and intr_base + 2. The bitmap is then used up, so the next activation does
            // not repeat these.
            if (intr_unmask_bitmap & (1u << i)) {
                kyv_unmask_intr(uint16_t(res->intr_base + i));
            }
        }
        intr_unmask_bitmap = 0;
    }
    queues_stopped = intr_state_reset = false;
    lif_pstate.state = LIF_STATE_UP;
    lif_pstate.port_status = VORTA_PORT_OPER_STATUS_UP;
    NIC_LOG_INFO("{}: activate lif {}", Name(), HwLifId());
    return VORTA_RC_SUCCESS;
}

uint32_t
KyvLif::CoalFromPacketDelta (uint64_t delta)
{
    if (delta <= COAL_IDLE_DELTA) {
        return 0;
    }
    if (delta >= COAL_BUSY_DELTA) {
        return COAL_BUSY_US;
    }
    // A delta of 200000 gives index 3 and so 50 us; 32768, the smallest to get here, gives index 0
    // and 10 us.
    return COAL_STEP_US[delta / 65536];
}

void
KyvLif::KyvUpdateIntrCoalParams (const uint64_t *pkt_counts)
{
    struct timeval now;
    coal_clock(&now);
    // After an evaluation at 10.500000 s, a call at 11.490000 s is too early, since 490000 + 5000
    // is below 500000, while one at 11.495000 s goes ahead.
    if (now.tv_sec <= coal_eval_time.tv_sec ||
        (now.tv_sec == coal_eval_time.tv_sec + 1 &&
         now.tv_usec + COAL_EVAL_SLACK_US < coal_eval_time.tv_usec)) {
        return;
    }
    for (uint32_t i = 0; i < num_intrs && i < KYV_MAX_QUEUES; i++) {
        // A count lower than the last one gives 0 instead of wrapping round to a huge delta.
        const uint64_t delta = pkt_counts[i] > intr_pkt_count[i] ? pkt_counts[i] - intr_pkt_count[i]
                                                                 : 0;
        intr_pkt_count[i] = pkt_counts[i];
        const uint32_t coal = CoalFromPacketDelta(delta);
        // The register is written only on a change. The value is at most 125, so it fits the
        // uint8_t it is stored in.
        if (coal != intr_coal[i]) {
            NIC_LOG_DEBUG("{}: intr: {}, prev coal_int: {} new coal_init: {} us", Name(), i,
                          intr_coal[i], coal);
            intr_coal[i] = uint8_t(coal);
            kyv_set_intr_coal(uint16_t(res->intr_base + i), coal);
        }
    }
    coal_eval_time = now;
}
