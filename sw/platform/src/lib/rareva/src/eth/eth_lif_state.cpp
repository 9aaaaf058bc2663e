// An Ethernet LIF's reset and the state the device and its PF change: admin
// states, station MAC and transmit rate.
#include <cstring>

#include "adminq/adminq.hpp"
#include "edmaq/edmaq.hpp"
#include "eth_lif_mac.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/platform/devapi/devapi.hpp"

// Reset takes an initialized LIF through RESETTING to RESET: it tells the device interface, frees
// the filters, clears RSS, then resets the data queues, the service queues and the timers. The
// setters below it share the record, lif_pstate, and the configuration block, and they change
// either one only after the step that can refuse has succeeded. Admin state changes go through the
// queue toggle and end in SetLifLinkState, while MAC and rate changes go to the device interface,
// whose errors DevapiStatus translates.
status_code_t
EthLif::Reset (void)
{
    NIC_LOG_DEBUG("{}: LIF_RESET", Name());
    if (!IsLifInitialized()) {
        NIC_LOG_WARN("{}: {} + RESET => {}", Name(), lif_state_to_str(lif_pstate->state),
                     lif_state_to_str(lif_pstate->state));
        return VORTA_RC_SUCCESS;
    }
    // Tested before the state changes, so a caller told to try again finds the LIF as it was.
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }

    // Set first because lif_upd_state below reports a value converted from it. If programming RSS
    // fails, the method returns with the LIF still in this state.
    lif_pstate->state = LIF_STATE_RESETTING;
    // The pipeline's own reset below takes the LIF down whatever this answers.
    UpdateHalLifAdminStatus(sdk::types::LIF_STATE_DOWN);
    dev_api->lif_upd_name(uint32_t(res->lif_id), spec->name);
    dev_api->lif_upd_state(uint32_t(res->lif_id),
                           ConvertEthLifStateToLifState(lif_pstate->state));
    dev_api->lif_reset(uint32_t(res->lif_id));
    // The pipeline's reset removed the filters' entries; their ids go back.
    FreeUpMacFilters();
    FreeUpVlanFilters();
    FreeUpMacVlanFilters();

    // The record is cleared first and then programmed from, so record and pipeline both hold the
    // all-zero table.
    lif_pstate->rss_type = 0;
    memset(lif_pstate->rss_key, 0, sizeof(lif_pstate->rss_key));
    memset(lif_pstate->rss_indir, 0, sizeof(lif_pstate->rss_indir));
    int rs = pd->eth_program_rss(uint32_t(res->lif_id), lif_pstate->rss_type, lif_pstate->rss_key,
                                 lif_pstate->rss_indir, uint16_t(spec->rxq_count));
    if (rs != 0) {
        NIC_LOG_DEBUG("{}: Unable to program hw for RSS HASH", rs);
        return VORTA_RC_ERROR;
    }
    // Types 0 and 1 are the receive and transmit queues. The LIF's service queues are of another
    // type and are reset through their own objects below.
    for (uint32_t qtype : {0u, 1u, 2u}) {
        ResetQueues(qtype);
    }

    // ToggleQueues adds one for each enable bit it sets, so the count has to restart from zero
    // here.
    lif_pstate->active_q_cnt = 0;
    for (edma_q *q : {edmaq, edmaq_async}) {
        if (q != nullptr) {
            q->reset();
        }
    }
    notify_enabled = false;
    if (notify_q != nullptr) {
        notify_q->Quiesce();
    }
    if (adminq != nullptr) {
        adminq->Reset();
    }
    // With no host address recorded, the statistics handler returns without copying, so nothing
    // more is written to the old host buffer by later ticks.
    lif_pstate->host_lif_stats_addr = 0;

    ev_timer_stop(loop, &stats_timer);
    if (spec->enable_rdma) {
        ev_timer_stop(loop, &sched_eval_timer);
    }
    LifHwstampClear();

    lif_pstate->state = LIF_STATE_RESET;
    // Recorded as down so that the next request for UP differs from the record and really enables
    // the queues; SetAdminState returns early on an equal state.
    lif_pstate->admin_state = LIF_ADMIN_STATE_DOWN;
    return VORTA_RC_SUCCESS;
}

// Any state other than UP is logged as LIF_STATE_DOWN, though the value itself is passed on
// unchanged.
status_code_t
EthLif::UpdateHalLifAdminStatus (sdk::types::lif_state_e state)
{
    NIC_LOG_INFO("{}: Updating HAL LIF admin state to {}", Name(),
                 state == sdk::types::LIF_STATE_UP ? "LIF_STATE_UP" : "LIF_STATE_DOWN");
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    if (dev_api->eth_dev_admin_status_update(uint32_t(res->lif_id), state) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to set lif admin status in HAL", Name());
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}

// The new state is recorded only after the queues have been toggled. If that fails, the old state
// stays, so repeating the request runs the toggle again instead of ending at the equality test.
status_code_t
EthLif::SetAdminState (uint8_t state)
{
    NIC_LOG_INFO("{}: LIF admin state transition {} => {}", Name(),
                 admin_state_to_str(uint8_t(lif_pstate->admin_state)), admin_state_to_str(state));
    if (state == lif_pstate->admin_state) {
        return VORTA_RC_SUCCESS;
    }
    // Only UP runs the queues; DOWN, AUTO and NONE stop them.
    status_code_t status = LifToggleTxRxState(state == LIF_ADMIN_STATE_UP);
    if (status != VORTA_RC_SUCCESS) {
        return status;
    }
    lif_pstate->admin_state = state;
    return SetLifLinkState();
}

// Unlike SetAdminState, this does not touch the queues; it records the state and then has the link
// state worked out again.
status_code_t
EthLif::SetProxyAdminState (uint8_t state)
{
    NIC_LOG_INFO("{}: LIF proxy admin state transition {} => {}", Name(),
                 admin_state_to_str(uint8_t(lif_pstate->proxy_admin_state)),
                 admin_state_to_str(state));
    if (state == lif_pstate->proxy_admin_state) {
        return VORTA_RC_SUCCESS;
    }
    lif_pstate->proxy_admin_state = state;
    return SetLifLinkState();
}

// The caller's buffer must have room for six bytes.
void
EthLif::GetStationMac (uint8_t *mac)
{
    memcpy(mac, lif_config + ETHLIF_CONFIG_MAC_OFFSET, 6);
    NIC_LOG_DEBUG("{}: Get lif station mac {}", Name(), mac_bytes_text(mac));
}

// The configuration block holds the MAC the VF permission check compares
// with, so it changes only once the pipeline has taken the MAC.
status_code_t
EthLif::SetStationMac (uint8_t *mac)
{
    NIC_LOG_DEBUG("{}: Set lif station mac {}", Name(), mac_bytes_text(mac));
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    sdk::sdk_ret_t ret = dev_api->lif_upd_station_mac(uint32_t(res->lif_id), mac);
    if (ret != sdk::SDK_RET_OK) {
        return DevapiStatus(ret);
    }
    memcpy(lif_config + ETHLIF_CONFIG_MAC_OFFSET, mac, 6);
    NIC_LOG_DEBUG("{}: station mac updated successfully", Name());
    return VORTA_RC_SUCCESS;
}

status_code_t
EthLif::SetMaxTxRate (uint32_t rate)
{
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    // The rate is widened to 64 bits before the shift, so its high bits are not lost. The burst is
    // the one already held in hal_lif_info.
    sdk::sdk_ret_t ret = dev_api->lif_upd_max_tx_rate(
        uint32_t(res->lif_id), uint64_t(rate) << ETHLIF_TX_RATE_SHIFT, hal_lif_info.tx_burst);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("[{}:{}] {}: failed to set max tx rate {}", "SetMaxTxRate", __LINE__, Name(),
                    rate);
        return DevapiStatus(ret);
    }
    return VORTA_RC_SUCCESS;
}

// Meant for failed calls only: SDK_RET_OK would come out as VORTA_RC_ERROR, so callers test for
// success first.
status_code_t
EthLif::DevapiStatus (sdk::sdk_ret_t ret) const
{
    return ret == sdk::SDK_RET_ENTRY_NOT_FOUND ? VORTA_RC_ENOENT : VORTA_RC_ERROR;
}

bool
EthLif::IsTrustedLif (void) const
{
    // Exactly 1 counts; any other nonzero value gives false.
    return dev->trust == 1;
}

bool
EthLif::IsHwstampCapable (void) const
{
    return dev->IsHwstampCapable();
}

bool
EthLif::IsLifTypeCpu (void) const
{
    // Type 7 lies between the two and does not count.
    return hal_lif_info.type == 6 || hal_lif_info.type == 8;
}

bool
EthLif::IsLifTypeMnic (void) const
{
    return hal_lif_info.type >= 3 && hal_lif_info.type <= 5;
}
