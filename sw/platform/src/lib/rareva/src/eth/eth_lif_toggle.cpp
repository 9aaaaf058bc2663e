// Enabling and disabling all of a LIF's Ethernet queues at once through
// the enable bit of each queue's state.
#include <atomic>
#include <iterator>

#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

// LifToggleTxRxState walks the queue kinds, receive before transmit, and ToggleQueues changes one
// bit in the state of each queue of a kind, then invalidates the cached copy. The record's
// active_q_cnt follows the bits actually flipped, so a call repeated after a partial failure does
// not count a queue twice. The first queue without a state address ends the whole run, and queues
// already changed stay changed.
constexpr uint32_t QSTATE_CFG_OFFSET = 20;
constexpr uint8_t QSTATE_CFG_ENABLE = 0x80;
constexpr uint32_t QSTATE_INVALIDATE_SIZE = 64;
constexpr uint8_t DB_UPD_ENABLE = 1;
constexpr uint32_t DB_QID_SHIFT = 24;

struct queue_kind_row {
    uint32_t qtype;
    const char *label;
    uint32_t cache_action;
    bool ring_on_enable;    // a transmit queue sends what was posted while off
};

// The row number is also the index into counts in LifToggleTxRxState, so the two must keep the
// same order.
constexpr queue_kind_row queue_kinds[] = {
    {0, "RX", sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL, false},
    {1, "TX", sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA, true},
};

}    // namespace

status_code_t
EthLif::LifToggleTxRxState (bool enable)
{
    NIC_LOG_INFO("{}: {} TxRx queues", Name(), enable ? "Enabling" : "Disabling");
    const uint32_t counts[] = {spec->rxq_count, spec->txq_count};
    for (size_t k = 0; k < std::size(queue_kinds); k++) {
        status_code_t status = ToggleQueues(uint32_t(k), counts[k], enable);
        if (status != VORTA_RC_SUCCESS) {
            return status;
        }
    }
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::ToggleQueues (uint32_t kind, uint32_t count, bool enable)
{
    const queue_kind_row &row = queue_kinds[kind];
    for (uint32_t qid = 0; qid < count; qid++) {
        int64_t addr = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), row.qtype, qid);
        if (!sdk::platform::utils::lif_qstate_addr_valid(addr)) {
            NIC_LOG_ERR("{}: Failed to get qstate address for {} qid {}", Name(), row.label, qid);
            return VORTA_RC_ERROR;
        }
        uint64_t cfg_addr = uint64_t(addr) + QSTATE_CFG_OFFSET;
        uint8_t cfg = 0;
        // Read first so that the other seven bits survive: 0x03 becomes 0x83 when enabled and 0x03
        // again when disabled.
        sdk::asic::asic_mem_read(cfg_addr, &cfg, 1);
        bool enabled = (cfg & QSTATE_CFG_ENABLE) != 0;
        if (enable && !enabled) {
            cfg |= QSTATE_CFG_ENABLE;
            lif_pstate->active_q_cnt++;
        } else if (!enable && enabled) {
            cfg &= uint8_t(~QSTATE_CFG_ENABLE);
            lif_pstate->active_q_cnt--;
        }
        sdk::asic::asic_mem_write(cfg_addr, &cfg, 1);
        // Keeps the state write ahead of the invalidation; otherwise the old byte could be cached
        // again.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        sdk::asic::pd::asicpd_p4plus_invalidate_cache(uint64_t(addr), QSTATE_INVALIDATE_SIZE,
                                                      row.cache_action);
        // Rung last, when the enable bit is already in place, and also for a queue that was
        // enabled before.
        if (enable && row.ring_on_enable) {
            sdk::asic::pd::asic_db_addr_s db = {uint16_t(res->lif_id), DB_UPD_ENABLE,
                                                uint8_t(row.qtype)};
            std::atomic_thread_fence(std::memory_order_seq_cst);
            // The queue id starts at bit 24, so queue 5 rings with 0x5000000.
            sdk::asic::pd::asic_ring_db(&db, uint64_t(qid) << DB_QID_SHIFT);
        }
    }
    return VORTA_RC_SUCCESS;
}
