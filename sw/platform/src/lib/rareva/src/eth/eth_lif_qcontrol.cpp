// Q_CONTROL: the driver enables and disables one of its queues through the
// enable bit of the queue's state.
#include <chrono>
#include <thread>

#include "common/queue_cmd_check.hpp"
#include "eth_qstate.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/vorta_qcmds.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

using namespace ethq;

namespace {

using sdk::asic::pd::P4PLUS_CACHE_ACTION_ALL;
using sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_RXDMA;
using sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA;

// EthQControl tests for these two values exactly, while the admin, notify and event queues treat
// any value but 0 as enable.
constexpr uint8_t QCTL_DISABLE = 0;
constexpr uint8_t QCTL_ENABLE = 1;
// Packets the receive programs already took are written out meanwhile.
constexpr auto RX_DISABLE_DRAIN = std::chrono::milliseconds(1);

// What differs between the receive and transmit queues in EthQControl, so that both share one
// path.
struct eth_qctl_row {
    uint8_t hw_qtype;
    const char *label;
    uint32_t cache_action;
    bool drain_on_disable;
    bool ring_on_enable;    // a transmit queue sends what was posted while off
};

constexpr eth_qctl_row rx_row = {ETH_HW_QTYPE_RX, "RX", P4PLUS_CACHE_ACTION_ALL, true, false};
constexpr eth_qctl_row tx_row = {ETH_HW_QTYPE_TX, "TX", P4PLUS_CACHE_INVALIDATE_TXDMA, false,
                                 true};

// The EQ tables, receive first.
struct eq_table_row {
    // A pointer to member, so the table can name a field of the LIF's resources before any LIF
    // exists; EdmaQControl applies it to res.
    uint64_t eth_lif_res_t::*base;
    uint32_t cache_action;
};

constexpr eq_table_row eq_tables[] = {
    {&eth_lif_res_t::rx_eq_base, P4PLUS_CACHE_INVALIDATE_RXDMA},
    {&eth_lif_res_t::tx_eq_base, P4PLUS_CACHE_INVALIDATE_TXDMA},
};

}    // namespace

// Refuses an uninitialised LIF, then picks the control method by queue type. The methods check the
// index themselves, each against its own number of queues.
status_code_t
EthLif::_CmdQControl (void *cmd, void *, void *, void *)
{
    auto *c = static_cast<vorta_q_control_cmd *>(cmd);
    const uint32_t index = c->index, active = lif_pstate->active_q_cnt;
    NIC_LOG_DEBUG("{}: {}: type {} index {} oper {} refcnt {}", Name(), opcode_to_str(c->opcode),
                  c->type, index, c->oper, active);
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: Lif is not initialized", Name());
        return VORTA_RC_ERROR;
    }
    switch (c->type) {
    case VORTA_QTYPE_ADMINQ:
        return AdminQControl(index, c->oper != QCTL_DISABLE);
    case VORTA_QTYPE_NOTIFYQ:
        return NotifyQControl(index, c->oper != QCTL_DISABLE);
    case VORTA_QTYPE_EQ:
        return EdmaQControl(index, c->oper != QCTL_DISABLE);
    case VORTA_QTYPE_RXQ:
        return EthQControl(ETH_HW_QTYPE_RX, index, c->oper);
    case VORTA_QTYPE_TXQ:
        return EthQControl(ETH_HW_QTYPE_TX, index, c->oper);
    // These types give the general error, whereas a type not listed at all gives VORTA_RC_EQTYPE.
    case 5:
    case 6:
    case 7:
        NIC_LOG_ERR("{}: invalid qtype {}", Name(), c->type);
        return VORTA_RC_ERROR;
    default:
        NIC_LOG_ERR("{}: bad qtype {}", Name(), c->type);
        return VORTA_RC_EQTYPE;
    }
}

// Reads the configuration byte, changes the enable bit alone and writes it back, so the queue's
// other settings survive. The count of active queues follows the bit, and IsLifQuiesced relies on
// that.
status_code_t
EthLif::EthQControl (uint8_t hw_qtype, uint32_t qid, uint8_t oper)
{
    const bool rx = hw_qtype == ETH_HW_QTYPE_RX;
    const eth_qctl_row &row = rx ? rx_row : tx_row;
    // A non-zero status ends the call here, before an out-of-range id can be used to find a queue
    // state.
    if (status_code_t s = queue_id_validate(Name(), qid, rx ? spec->rxq_count : spec->txq_count,
                                            VORTA_RC_EQID, "{0}: bad qid {1}")) {
        return s;
    }
    int64_t qstate = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), hw_qtype, qid);
    if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
        NIC_LOG_ERR("{}: Failed to get qstate address for {} qid {}", Name(), row.label, qid);
        return VORTA_RC_ERROR;
    }
    const uint64_t addr = uint64_t(qstate);
    uint8_t cfg = read_u8(addr + QSTATE_CFG_OFFSET);
    const bool enabled = cfg & CFG_ENABLE;
    // The count moves only when the bit really flips. Enabling a queue twice adds 1, not 2, so a
    // single disable brings the count back to 0; without the test on enabled, repeated commands
    // would leave the LIF looking busy or wrap the count below 0.
    if (oper == QCTL_ENABLE && !enabled) {
        cfg |= CFG_ENABLE;
        lif_pstate->active_q_cnt++;
    } else if (oper == QCTL_DISABLE && enabled) {
        cfg &= uint8_t(~CFG_ENABLE);
        lif_pstate->active_q_cnt--;
    }
    write_invalidate(addr + QSTATE_CFG_OFFSET, &cfg, 1, addr, RXQ_STATE_SIZE, row.cache_action);
    // The wait has to follow the write, since the receive programs must see the queue as off
    // first. It holds up the command for its whole length.
    if (oper == QCTL_DISABLE && row.drain_on_disable) {
        std::this_thread::sleep_for(RX_DISABLE_DRAIN);
    }
    // Receive queue 0 stands for the whole LIF: its switching sets the admin status in HAL, and
    // the other queues leave that status alone.
    if (rx && qid == 0) {
        UpdateHalLifAdminStatus(oper == QCTL_ENABLE ? sdk::types::LIF_STATE_UP
                                                    : sdk::types::LIF_STATE_DOWN);
    }
    // Rung after the enable bit is written, so the queue is on when the doorbell arrives. It also
    // rings when the queue was already enabled.
    if (oper == QCTL_ENABLE && row.ring_on_enable) {
        ring_doorbell(res->lif_id, DB_UPD_ENABLE, hw_qtype, qid);
    }
    return VORTA_RC_SUCCESS;
}

// Serves both the driver's command and UpdateQStatus. It sets or clears the enable bit and keeps
// the rest of the byte, and since it does not touch active_q_cnt, admin queues do not hold up the
// quiesce check.
status_code_t
EthLif::AdminQControl (uint32_t qid, bool enable)
{
    NIC_LOG_DEBUG("[{}:{}] {}: lif id: {} qid: {} enable: {}", "AdminQControl", __LINE__, Name(),
                  res->lif_id, qid, enable);
    if (status_code_t s = queue_id_validate(Name(), qid, spec->adminq_count, VORTA_RC_EQID,
                                            "{0}: bad qid {1}")) {
        return s;
    }
    int64_t qstate = pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), ETH_HW_QTYPE_ADMIN, qid);
    if (!sdk::platform::utils::lif_qstate_addr_valid(qstate)) {
        NIC_LOG_ERR("{}: Failed to get qstate address for ADMIN qid {}", Name(), qid);
        return VORTA_RC_ERROR;
    }
    const uint64_t addr = uint64_t(qstate);
    uint8_t cfg = read_u8(addr + ADMINQ_CFG_OFFSET);
    cfg = enable ? uint8_t(cfg | CFG_ENABLE) : uint8_t(cfg & ~CFG_ENABLE);
    write_invalidate(addr + ADMINQ_CFG_OFFSET, &cfg, 1, addr, ADMINQ_STATE_SIZE,
                     P4PLUS_CACHE_INVALIDATE_TXDMA);
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::NotifyQControl (uint32_t qid, bool enable)
{
    // The bounds leave ETHLIF_NOTIFYQ_QID as the one valid id.
    if (status_code_t s = queue_cmd_validate(
            Name(), {.index = qid},
            {{&queue_cmd_fields::index, ETHLIF_NOTIFYQ_QID, ETHLIF_NOTIFYQ_QID + 1, VORTA_RC_EQID,
              "{0}: bad qid {1}"}})) {
        return s;
    }
    // Before its Q_INIT the queue has nothing to switch.
    if (notify_q != nullptr) {
        notify_q->Control(enable);
    }
    return VORTA_RC_SUCCESS;
}

// An event queue has a state in the receive table and another in the transmit table, so both
// enable bits are switched to keep the two sides alike.
status_code_t
EthLif::EdmaQControl (uint32_t eq_id, bool enable)
{
    if (status_code_t s = queue_id_validate(Name(), eq_id, spec->eq_count, VORTA_RC_EQID,
                                            "{0}: Bad EQ qid {1}")) {
        return s;
    }
    for (const auto &t : eq_tables) {
        // States lie one after another from the table's base, so queue 3 starts three state sizes
        // in. The cast makes the product 64 bits wide before it is added to the address.
        const uint64_t addr = res->*t.base + uint64_t(EQ_STATE_SIZE) * eq_id;
        uint8_t cfg = read_u8(addr + EQ_CFG_OFFSET);
        // Event queues have an enable bit of their own, EQ_CFG_ENABLE, not the CFG_ENABLE of the
        // other queues.
        cfg = enable ? uint8_t(cfg | EQ_CFG_ENABLE) : uint8_t(cfg & ~EQ_CFG_ENABLE);
        write_invalidate(addr + EQ_CFG_OFFSET, &cfg, 1, addr, EQ_STATE_SIZE, t.cache_action);
    }
    return VORTA_RC_SUCCESS;
}
