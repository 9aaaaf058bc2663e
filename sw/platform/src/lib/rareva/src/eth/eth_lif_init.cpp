// LIF_INIT on the LIF: the first initialisation programs the queue-state
// map and the pipeline's LIF; every initialisation resets RSS and the
// queues, starts the notify, copy and admin services and records the
// driver's LIF information block.
#include <cstring>

#include "adminq/adminq.hpp"
#include "common/cmd_fields.hpp"
#include "edmaq/edmaq.hpp"
#include "common/host_addr.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/platform/devapi/devapi.hpp"
#include "sdk/platform/rdmamgr/rdmamgr.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

constexpr size_t CMD_HOST_LIF_INFO_ADDR = 8;
// Offsets into the driver's information block, which begins with the configuration. For a block at
// 0x10000 the status lies at 0x10100 and the statistics at 0x10140.
constexpr uint64_t HOST_LIF_STATUS = 256;
constexpr uint64_t HOST_LIF_STATS = 320;
constexpr uint32_t INIT_MTU = 1500;
// The queue types the driver's queues are reset in: receive, transmit, admin.
constexpr uint32_t reset_qtypes[] = {0, 1, 2};

}    // namespace

// Checks first, then changes: the early returns leave the LIF as it was. After that the order
// follows the dependencies, with the pipeline's LIF before RSS and the queues, the service queues
// next, and the filters last.
status_code_t
EthLif::CmdInit (void *cmd, void *, void *, void *)
{
    NIC_LOG_DEBUG("{}: LIF_INIT", Name());
    // Kept from before the switch to LIF_STATE_INITING, because the choice of calling HwInit
    // depends on the state the LIF came from.
    const uint32_t state = lif_pstate->state;
    if (state == LIF_STATE_CREATING || IsLifInitialized()) {
        NIC_LOG_WARN("{}: {} + INIT => {}", Name(), lif_state_to_str(state),
                     lif_state_to_str(state));
        // A LIF still being created will be ready later, so the driver is told to try again; one
        // already initialised is busy until it is taken down.
        return state == LIF_STATE_CREATING ? VORTA_RC_EAGAIN : VORTA_RC_EBUSY;
    }
    if (dev_api == nullptr) {
        NIC_LOG_ERR("{}: Uninitialized devapi", spec->name);
        return VORTA_RC_EAGAIN;
    }
    // The block's parts become copy targets: refused before anything changes.
    const uint64_t info_addr = rec_get<uint64_t>(cmd, CMD_HOST_LIF_INFO_ADDR);
    if (!host_addr_fits(info_addr)) {
        NIC_LOG_ERR("{}: host_lif_info_addr {:#x} is not a host address", Name(), info_addr);
        return VORTA_RC_EINVAL;
    }

    lif_pstate->state = LIF_STATE_INITING;
    // lif_hw_initialized is set only at the end of a successful LIF_INIT, so a later
    // initialisation skips the hardware part and relies on what the first one programmed.
    if (state == LIF_STATE_CREATED && !lif_hw_initialized) {
        status_code_t status = HwInit();
        if (status != VORTA_RC_SUCCESS) {
            return status;
        }
    }

    // RSS settings of an earlier driver must not carry over, so the saved type, key and
    // indirection table are cleared and the hardware is programmed from those same fields.
    lif_pstate->rss_type = 0;
    memset(lif_pstate->rss_key, 0, sizeof(lif_pstate->rss_key));
    memset(lif_pstate->rss_indir, 0, sizeof(lif_pstate->rss_indir));
    int rs = pd->eth_program_rss(uint32_t(res->lif_id), 0, lif_pstate->rss_key,
                                 lif_pstate->rss_indir, uint16_t(spec->rxq_count));
    if (rs != 0) {
        NIC_LOG_DEBUG("{}: Unable to program hw for RSS HASH", rs);
        return VORTA_RC_ERROR;
    }
    for (uint32_t qtype : reset_qtypes) {
        ResetQueues(qtype);
    }
    // The counters and the MTU start afresh together with the queues, and notify events stay
    // disabled until something enables them again.
    lif_pstate->active_q_cnt = 0;
    lif_pstate->mtu = INIT_MTU;
    notify_enabled = false;

    // A missing notify queue object is treated like a failed ring allocation.
    if (notify_q == nullptr || !notify_q->AllocRing()) {
        NIC_LOG_ERR("{}: Failed to allocate memory for NotifyQ", Name());
        return VORTA_RC_ERROR;
    }
    // Comes after HwInit, which programs the queue-state map these queues live in and sets the
    // classes of service they run with.
    status_code_t status = ServiceQueuesInit();
    if (status != VORTA_RC_SUCCESS) {
        return status;
    }

    // With a zero address nothing is recorded and the statistics timer is not started, as there is
    // no host block to copy to.
    if (info_addr != 0) {
        NIC_LOG_INFO("{}: host_lif_info_addr {:#x}", Name(), info_addr);
        lif_pstate->host_lif_config_addr = info_addr;
        lif_pstate->host_lif_status_addr = info_addr + HOST_LIF_STATUS;
        lif_pstate->host_lif_stats_addr = info_addr + HOST_LIF_STATS;
        NIC_LOG_INFO("{}: host_lif_config_addr {:#x}", Name(), info_addr);
        NIC_LOG_INFO("{}: host_lif_status_addr {:#x}", Name(), info_addr + HOST_LIF_STATUS);
        NIC_LOG_INFO("{}: host_lif_stats_addr {:#x}", Name(), info_addr + HOST_LIF_STATS);
        // Started once the statistics address is in place. This only registers the timer; its
        // callback runs from the event loop.
        ev_timer_start(loop, &stats_timer);
    }

    // The driver begins with an empty status block, zero counters and zero time stamps, all
    // cleared before the state becomes LIF_STATE_INIT.
    memset(lif_status, 0, ETHLIF_STATUS_SIZE);
    LifStatsClear();
    LifHwstampClear();

    lif_hw_initialized = true;
    lif_pstate->state = LIF_STATE_INIT;
    lif_pstate->admin_state = LIF_ADMIN_STATE_UP;
    // A VF's state follows the link setting held by the device; any other LIF starts up.
    lif_pstate->proxy_admin_state =
        spec->vf ? vf_linkstate_to_admin_state(dev->GetVFLinkState()) : uint8_t(LIF_ADMIN_STATE_UP);
    // Left until last because the adds need a LIF that exists in the pipeline. Their results do
    // not change the outcome of LIF_INIT.
    _AddDeferredFilters();
    // VFs and LIFs of other Ethernet types do not receive LLDP and CDP through these filters.
    if (!spec->vf && spec->eth_type == ETH_HOST) {
        _AddLldpCdpFilters();
    }
    return VORTA_RC_SUCCESS;
}

// The queue-state map, the peer, the pipeline's LIF and the classes of
// service, done once for a LIF.
status_code_t
EthLif::HwInit (void)
{
    // Takes the queue table built by QinfoInit and fills in the place of the queue state in
    // hal_lif_info, which is read back below.
    sdk::sdk_ret_t ret = pd->program_qstate(qinfo, &hal_lif_info, 0);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to program qstate map {}", spec->name, int(ret));
        // Returning to LIF_STATE_CREATED lets the next LIF_INIT enter HwInit again, and the partly
        // programmed map is removed so that it starts clean.
        lif_pstate->state = LIF_STATE_CREATED;
        pd->remove_qstate(uint32_t(res->lif_id));
        return VORTA_RC_ERROR;
    }
    lif_pstate->qstate_mem_address = hal_lif_info.qstate_mem_address;
    lif_pstate->qstate_mem_size = uint32_t(hal_lif_info.qstate_mem_size);

    // Only point-to-point types have a peer. Its id has to be in hal_lif_info before lif_init,
    // which receives the whole structure.
    if (Eth::IsP2PDev(spec->eth_type)) {
        const uint32_t peer = dev->GetPeerLifId();
        if (!eth_peer_lif_found(peer)) {
            NIC_LOG_ERR("{}: peer lif not found", Name());
            return VORTA_RC_ERROR;
        }
        hal_lif_info.peer_lif_id = peer;
        NIC_LOG_INFO("{}: peer lif: {} ", Name(), peer);
    }

    hal_lif_info.lif_state = ConvertEthLifStateToLifState(LIF_STATE_INITING);
    if (dev_api->lif_init(&hal_lif_info) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to init LIF", Name());
        return VORTA_RC_ERROR;
    }
    // lif_init receives hal_lif_info by pointer, so the scheduler's table and queue group
    // positions are taken from it only after the call and kept in the persistent state.
    lif_pstate->tx_sched_table_offset = hal_lif_info.tx_sched_table_offset;
    lif_pstate->tx_sched_num_table_entries = hal_lif_info.tx_sched_num_table_entries;
    lif_pstate->tx_sched_qgrp_offset = hal_lif_info.tx_sched_qgrp_offset;
    lif_pstate->tx_sched_qgrp_num_entries = hal_lif_info.tx_sched_qgrp_num_entries;
    NIC_LOG_DEBUG("{}: tx schd offset {} entry {} qgrp offset {} entry {}", Name(),
                  uint32_t(lif_pstate->tx_sched_table_offset),
                  uint32_t(lif_pstate->tx_sched_num_table_entries),
                  uint32_t(lif_pstate->tx_sched_qgrp_offset),
                  uint32_t(lif_pstate->tx_sched_qgrp_num_entries));

    // Both start at 0 because the result of the class query is not checked. The query supplies
    // cosB for the LIF's QoS group and uplink, while the service queues use one fixed class for
    // both.
    cosA = 0;
    cosB = 0;
    dev_api->qos_get_txtc_cos(spec->qos_group, spec->uplink_port_num, &cosB);
    admin_cosA = ETHLIF_SVC_COS;
    admin_cosB = ETHLIF_SVC_COS;

    if (spec->enable_rdma) {
        NIC_LOG_DEBUG("prefetch_count: {}", spec->rdma_prefetch_count);
        // RDMA resources are set up only if a manager exists; without one the LIF is still
        // initialised.
        if (pd->rdma_mgr_ != nullptr) {
            pd->rdma_mgr_->lif_init(uint32_t(res->lif_id), spec->rdma_key_count,
                                    spec->rdma_ah_count, spec->rdma_pte_count, res->cmb_mem_addr,
                                    uint32_t(res->cmb_mem_size), spec->rdma_prefetch_count);
        }
    }
    return VORTA_RC_SUCCESS;
}

// The copy queues and the admin-queue service on queue type 7; a queue
// whose object is missing fails as its initialisation would.
status_code_t
EthLif::ServiceQueuesInit (void)
{
    const uint32_t lif_id = uint32_t(res->lif_id);
    // The synchronous and the asynchronous copy queue take the same steps, differing in object,
    // queue id and error texts. The first failure ends the initialisation.
    const struct {
        edma_q *q;
        uint32_t qid;
        const char *addr_error;
        const char *init_error;
    } edma_queues[] = {
        {edmaq, ETHLIF_EDMAQ_QID, "Failed to get qstate address for edma queue",
         "Failed to initialize EdmaQ service"},
        {edmaq_async, ETHLIF_EDMAQ_ASYNC_QID,
         "Failed to get qstate address for edma async queue",
         "Failed to initialize EdmaQ Async service"},
    };
    for (const auto &e : edma_queues) {
        int64_t addr = pd->lm_->get_lif_qstate_addr(lif_id, ETHLIF_SVC_QTYPE, e.qid);
        // The address comes back signed so that a failure can be told apart; it is checked before
        // the cast to unsigned would hide that.
        if (!sdk::platform::utils::lif_qstate_addr_valid(addr)) {
            NIC_LOG_ERR("{}: {}", Name(), e.addr_error);
            return VORTA_RC_ERROR;
        }
        // The null test comes first, so init is not called on a missing queue.
        if (e.q == nullptr || !e.q->init(pd->pinfo_, uint64_t(addr), 0, admin_cosA, admin_cosB)) {
            NIC_LOG_ERR("{}: {}", Name(), e.init_error);
            return VORTA_RC_ERROR;
        }
    }
    // Requests and responses of the admin queue have separate queue states, both under the same
    // service type as the copy queues.
    int64_t req = pd->lm_->get_lif_qstate_addr(lif_id, ETHLIF_SVC_QTYPE, ETHLIF_ADMINQ_REQ_QID);
    int64_t resp = pd->lm_->get_lif_qstate_addr(lif_id, ETHLIF_SVC_QTYPE, ETHLIF_ADMINQ_RESP_QID);
    // The admin queue comes last, after the copy queue that firmware download commands use to
    // fetch their chunks.
    if (adminq == nullptr ||
        !adminq->InitService(&lif_pstate->adminq, 0, admin_cosA, admin_cosB, uint64_t(req),
                             uint64_t(resp), pd->pinfo_, true)) {
        NIC_LOG_ERR("{}: Failed to initialize AdminQ service", Name());
        return VORTA_RC_ERROR;
    }
    return VORTA_RC_SUCCESS;
}
