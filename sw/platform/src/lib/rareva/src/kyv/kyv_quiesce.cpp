// Stopping a pass-through VF's running queues (Q_CONTROL without enable):
// each stage's enable cleared and its queue rung, a bounded wait for the
// programs to report the stops, then the doorbells and the RSS table
// cleared. Every one-byte change is fenced and its cached byte invalidated;
// every read of a stopped bit is preceded by an invalidation.
#include <ev.h>

#include <atomic>

#include "kyv/kyv_utils.hpp"
#include "rareva/kyv_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

constexpr uint32_t QUIESCE_POLLS = 2002;
constexpr double QUIESCE_POLL_GAP = 0.0001;    // seconds
constexpr uint32_t CACHE_ALL = sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;
constexpr uint8_t PKT_ENABLE_BYTE = 12, PKT_ENABLE_BIT = 0x80;
constexpr uint8_t PREF_ENABLE_BYTE = 22, PREF_ENABLE_BIT = 0x10;
constexpr uint8_t TX_STOPPED_BYTE = 14, RX_STOPPED_BYTE = 13;
constexpr uint8_t SW_PHV_RING = 11;

void
poll_gap (void)
{
    ev_sleep(QUIESCE_POLL_GAP);
}

}    // namespace

KyvLif::sleep_fn_t KyvLif::quiesce_sleep = poll_gap;

uint64_t
KyvLif::QstateByteAddr (uint8_t qtype, uint8_t qid, uint32_t offset) const
{
    const uint64_t addr = QstateAddr(qtype, qid);
    SDK_ASSERT(addr != 0);
    return addr + offset;
}

bool
KyvLif::ClearStageEnable (uint8_t qtype, uint8_t qid, uint8_t byte, uint8_t bit)
{
    const uint64_t addr = QstateByteAddr(qtype, qid, byte);
    uint8_t v = 0;
    sdk::lib::pal_mem_rd(addr, &v, 1, 0);
    // A stage whose enable is clear already is stopped (a queue the host
    // never started again after a quiesce).
    if ((v & bit) == 0) {
        return false;
    }
    v &= uint8_t(~bit);
    sdk::lib::pal_mem_wr(addr, &v, 1, 0);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(addr, 1, CACHE_ALL);
    return true;
}

uint8_t
KyvLif::StopStatus (uint8_t qtype, uint8_t qid, uint8_t byte)
{
    const uint64_t addr = QstateByteAddr(qtype, qid, byte);
    sdk::asic::pd::asicpd_p4plus_invalidate_cache(addr, 1, CACHE_ALL);
    uint8_t v = 0;
    sdk::lib::pal_mem_rd(addr, &v, 1, 0);
    return v;
}

// Clears the bits of the queues that have stopped; true when none is left.
bool
KyvLif::PollStops (uint32_t *tx_map, uint32_t *rx_map)
{
    for (uint8_t q = 0; *tx_map != 0 && q < num_active_txq; q++) {
        if (*tx_map & (1u << q)) {
            const uint8_t st = StopStatus(KYV_QTYPE_TX_PKT, q, TX_STOPPED_BYTE);
            if (st & 0x01) {
                NIC_LOG_DEBUG("{}: tx stop: {}, count: {}", Name(), st, q);
                *tx_map &= ~(1u << q);
            }
        }
    }
    for (uint8_t q = 0; *rx_map != 0 && q < num_active_rxq; q++) {
        if (*rx_map & (1u << q)) {
            const uint8_t st = StopStatus(KYV_QTYPE_RX_PKT, q, RX_STOPPED_BYTE);
            if (st & 0x01) {
                NIC_LOG_DEBUG("{}: rx stop: {}, count {}", Name(), st, q);
                *rx_map &= ~(1u << q);
            }
        }
    }
    return *tx_map == 0 && *rx_map == 0;
}

// Queues that never report their stop may still run: the quiesce then
// answers EBUSY (after stopping and clearing what it can), so that the
// host does not save their indexes.
status_code_t
KyvLif::QuiesceLif (void)
{
    if (lif_pstate.state != LIF_STATE_UP || lif_pstate.active_q_cnt == 0) {
        NIC_LOG_ERR("{}: lif not in a state for quiesce operation.", Name());
        return VORTA_RC_EINVAL;
    }
    const uint16_t lif = uint16_t(HwLifId());
    for (uint8_t q = 0; q < num_active_txq; q++) {
        if (ClearStageEnable(KYV_QTYPE_TX_PKT, q, PKT_ENABLE_BYTE, PKT_ENABLE_BIT)) {
            kyv_ring_doorbell(lif, q, KYV_QTYPE_TX_PKT, KYV_DB_UPD_STOP);
        }
    }
    for (uint8_t q = 0; q < num_active_rxq; q++) {
        if (ClearStageEnable(KYV_QTYPE_RX_PREF, q, PREF_ENABLE_BYTE, PREF_ENABLE_BIT)) {
            kyv_ring_doorbell(lif, q, KYV_QTYPE_RX_PREF, KYV_DB_UPD_STOP);
        }
    }
    for (uint8_t q = 0; q < num_active_rxq; q++) {
        if (ClearStageEnable(KYV_QTYPE_RX_PKT, q, PKT_ENABLE_BYTE, PKT_ENABLE_BIT)) {
            sdk::asic::pd::asicpd_rx_start_one_sw_gen_phv(lif, KYV_QTYPE_RX_PKT, q, SW_PHV_RING);
        }
    }

    uint32_t tx_map = (1u << num_active_txq) - 1, rx_map = (1u << num_active_rxq) - 1;
    bool stopped = false;
    for (uint32_t poll = 1; poll <= QUIESCE_POLLS && !stopped; poll++) {
        stopped = PollStops(&tx_map, &rx_map);
        if (!stopped && poll < QUIESCE_POLLS) {
            quiesce_sleep();
        }
    }
    if (!stopped) {
        NIC_LOG_ERR("{}: Fail to quiesce the LIF within the timeout, rxq_map: {} txq_map: {}, "
                    "timeout: {} * 0.0001 second",
                    Name(), rx_map, tx_map, QUIESCE_POLLS - 1);
    }

    for (uint8_t q = 0; q < num_active_txq; q++) {
        if (ClearStageEnable(KYV_QTYPE_TX_PREF, q, PREF_ENABLE_BYTE, PREF_ENABLE_BIT)) {
            kyv_ring_doorbell(lif, q, KYV_QTYPE_TX_PREF, KYV_DB_UPD_STOP);
        }
    }
    quiesce_sleep();
    for (uint8_t q = 0; q < num_active_rxq; q++) {
        kyv_clear_doorbell(lif, q, KYV_QTYPE_RX_PKT);
        kyv_clear_doorbell(lif, q, KYV_QTYPE_RX_PREF);
    }
    for (uint8_t q = 0; q < num_active_txq; q++) {
        kyv_clear_doorbell(lif, q, KYV_QTYPE_TX_PKT);
        kyv_clear_doorbell(lif, q, KYV_QTYPE_TX_PREF);
    }
    queues_stopped = true;
    kyv_clear_rss_indir_table(lif);
    lif_pstate.state = LIF_STATE_DOWN;
    lif_pstate.port_status = VORTA_PORT_OPER_STATUS_DOWN;
    NIC_LOG_INFO("{}: quiesce lif {}", Name(), HwLifId());
    return stopped ? uint8_t(VORTA_RC_SUCCESS) : uint8_t(VORTA_RC_EBUSY);
}

bool
KyvLif::IsLifQuiesced (void) const
{
    if (lif_pstate.active_q_cnt != 0) {
        NIC_LOG_DEBUG("{}: Lif is not quiesced yet! active_q_cnt: {}", Name(),
                      uint32_t(lif_pstate.active_q_cnt));
        return false;
    }
    NIC_LOG_DEBUG("{}: Lif is quiesced!", Name());
    return true;
}
