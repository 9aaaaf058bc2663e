// What acts on all of a LIF's queues at once: the quiesce check, and the
// upgrade's re-pointing and switching of the queues.
#include <chrono>
#include <cstring>
#include <iterator>
#include <thread>

#include "adminq/adminq.hpp"
#include "edmaq/edmaq.hpp"
#include "eth_qstate.hpp"
#include "rareva/device_host.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/vorta_qcmds.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

using namespace ethq;

namespace {

using sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;
using sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA;

// The caches let go of the queue states before the host moves on.
constexpr auto QUIESCE_SETTLE = std::chrono::milliseconds(10);

// The queues the upgrade re-points, transmit first, with the stage-0
// programs they start from.
struct stage0_row {
    uint8_t hw_qtype;
    const char *label;
    // The size of the whole queue state, given with each one-byte write of the program offset.
    uint32_t state_size;
    const char *program;
    // This label is taken when the transmit queues use double-size completion descriptors,
    // plain_label otherwise.
    const char *hwstamp_label;
    const char *plain_label;
};

// The order must match counts in QueueConfigUpdate, which pairs the two by index.
constexpr stage0_row stage0_rows[] = {
    {ETH_HW_QTYPE_TX, "TX", TXQ_STATE_SIZE, "txdma_stage0.bin", "hwstamp_eth_tx_stage0",
     "__eth_tx_fetch_desc_trampoline"},
    {ETH_HW_QTYPE_RX, "RX", RXQ_STATE_SIZE, "rxdma_stage0.bin", "hwstamp_eth_rx_stage0",
     "__eth_rx_app_header_trampoline"},
};

}    // namespace

// Checks that the receive and transmit queues are already disabled and invalidates their cached
// states; it disables nothing itself. It stops at the first queue that is still enabled or has no
// state address, by which time the queues before it have been invalidated.
status_code_t
EthLif::LifQuiesce (void)
{
    NIC_LOG_DEBUG("{}: Quiescing", Name());
    const struct {
        uint8_t hw_qtype;
        uint32_t count;
        const char *upper, *title;
        uint32_t cache_action;
    } kinds[] = {
        {ETH_HW_QTYPE_RX, spec->rxq_count, "RX", "Rx", P4PLUS_CACHE_ACTION_ALL},
        {ETH_HW_QTYPE_TX, spec->txq_count, "TX", "Tx", P4PLUS_CACHE_INVALIDATE_TXDMA},
    };
    for (const auto &k : kinds) {
        for (uint32_t qid = 0; qid < k.count; qid++) {
            int64_t qstate = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), k.hw_qtype, qid);
            if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
                NIC_LOG_ERR("[{}:{}] {}: Failed to get qstate address for {} qid {}",
                            "LifQuiesce", __LINE__, Name(), k.upper, qid);
                return VORTA_RC_ERROR;
            }
            // This is the bit EthQControl clears, so each queue has to be disabled through it
            // before the LIF can be quiesced.
            if (read_u8(uint64_t(qstate) + QSTATE_CFG_OFFSET) & CFG_ENABLE) {
                NIC_LOG_ERR("[{}:{}] {}: {} qid {} is not disabled", "LifQuiesce", __LINE__,
                            Name(), k.title, qid);
                return VORTA_RC_ERROR;
            }
            sdk::asic::pd::asicpd_p4plus_invalidate_cache(uint64_t(qstate), RXQ_STATE_SIZE,
                                                          k.cache_action);
        }
    }
    // One wait after the last invalidation covers all the queues.
    std::this_thread::sleep_for(QUIESCE_SETTLE);
    return VORTA_RC_SUCCESS;
}

// Goes by the count alone and reads no queue state. EthQControl changes that count when the enable
// bit of a receive or transmit queue flips; the admin, notify and EDMA queue controls leave it
// alone, so those queues may still be on when this returns true.
bool
EthLif::IsLifQuiesced (void)
{
    const uint32_t active = lif_pstate->active_q_cnt;
    if (active != 0) {
        NIC_LOG_DEBUG("{}: Lif is not quiesced yet! active_q_cnt: {}", spec->name, active);
        return false;
    }
    NIC_LOG_DEBUG("{}: Lif is quiesced!", spec->name);
    return true;
}

// Rewrites the program offset in each transmit and receive queue's state, so that the queues start
// from the stage-0 programs looked up now. An uninitialised LIF is skipped and counts as success.
sdk::sdk_ret_t
EthLif::QueueConfigUpdate (void)
{
    if (!IsLifInitialized()) {
        NIC_LOG_INFO("{}: skipping queue quiesce update", Name());
        return sdk::SDK_RET_OK;
    }
    // The choice of label is made once and holds for both rows.
    const bool cq_2x = lif_pstate->txq_flags & VORTA_Q_F_2X_CQ_DESC;
    const uint32_t counts[] = {spec->txq_count, spec->rxq_count};
    for (size_t k = 0; k < std::size(stage0_rows); k++) {
        const stage0_row &row = stage0_rows[k];
        for (uint32_t qid = 0; qid < counts[k]; qid++) {
            int64_t qstate = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), row.hw_qtype, qid);
            if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
                NIC_LOG_ERR("{}: Failed to get qstate address for {} qid {}", Name(), row.label,
                            qid);
                return sdk::SDK_RET_ERR;
            }
            uint8_t pc = 0;
            // A negative result ends the update, with the queues before this one already
            // re-pointed.
            if (GetStage0PcOffset(row.program, cq_2x ? row.hwstamp_label : row.plain_label,
                                  &pc) < 0) {
                return sdk::SDK_RET_ERR;
            }
            // Only the one-byte offset is written, but the range given for the cache is the whole
            // state, which is cached as a unit with the old offset in it.
            write_invalidate(uint64_t(qstate) + QSTATE_PC_OFFSET, &pc, 1, uint64_t(qstate),
                             row.state_size, P4PLUS_CACHE_INVALIDATE_TXDMA);
        }
    }
    return sdk::SDK_RET_OK;
}

// Switches the admin, EDMA and notify queues, not the receive and transmit queues. A failure is
// remembered in ret and the rest is still switched, so an error means that at least one step
// failed, not that nothing was done.
sdk::sdk_ret_t
EthLif::UpdateQStatus (bool enable)
{
    if (!IsLifInitialized()) {
        NIC_LOG_INFO("{}: skipping update queue status", Name());
        return sdk::SDK_RET_OK;
    }
    NIC_LOG_INFO("{}: update queue status - {} started", Name(), enable ? "enable" : "disable");
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    // In this pipeline the admin queue is quiesced or resumed through its record in lif_pstate,
    // and a missing admin queue is an error. The other branch sets each queue's enable bit and
    // merely skips the flush when there is no admin queue.
    if (pipeline_is(Host(), "tesca")) {
        if (adminq == nullptr ||
            !adminq->Quiesce(&lif_pstate->adminq_hitless, dev_api, !enable)) {
            ret = sdk::SDK_RET_ERR;
        }
    } else {
        for (uint32_t qid = 0; qid < spec->adminq_count; qid++) {
            if (AdminQControl(qid, enable) != VORTA_RC_SUCCESS) {
                NIC_LOG_ERR("{}: Admin Queue control failed ctrl: {} adminq cnt: {}, qid: {}",
                            Name(), enable, spec->adminq_count, qid);
                ret = sdk::SDK_RET_ERR;
            }
        }
        // The flush is for disabling only and comes after the loop has cleared the enable bits.
        if (!enable && adminq != nullptr) {
            adminq->Flush();
        }
    }
    for (uint32_t qid = 0; qid < spec->eq_count; qid++) {
        if (EdmaQControl(qid, enable) != VORTA_RC_SUCCESS) {
            NIC_LOG_ERR("{}: Edma Queue control failed ctrl: {} eq cnt : {}, qid: {}", Name(),
                        enable, spec->eq_count, qid);
            ret = sdk::SDK_RET_ERR;
        }
    }
    // As with the admin queue, the flush follows the disabling.
    if (!enable && edmaq != nullptr) {
        edmaq->flush();
    }
    // Before the notify queue is set up this returns success, so a LIF without one does not fail
    // here.
    if (NotifyQControl(ETHLIF_NOTIFYQ_QID, enable) != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: notify Queue control failed ctrl: {}", Name(), enable);
        ret = sdk::SDK_RET_ERR;
    }
    // This flag gates the link, reset and transceiver events, and it follows the request even if
    // one of the steps above failed.
    notify_enabled = enable;
    NIC_LOG_INFO("{}: update queue status completed", Name());
    return ret;
}
