// An Ethernet LIF's services around an upgrade: stopped for the switch,
// resumed from the record in the new process, the admin queue's state
// saved for a hitless upgrade.
#include "adminq/adminq.hpp"
#include "edmaq/edmaq.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/device_host.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

// Stopping halts the admin queue's polling and the statistics timer; starting hands over to
// ResumeServices, which brings up the copy queues, the admin queue and the notify queue on their
// existing queue states. What passes between the two sides is the LIF's record: AdminqHitlessSave
// fills the part that a hitless resume reads back, and both choose that path by the same pipeline
// test. A LIF that is not initialized is skipped and reported as success.
sdk::sdk_ret_t
EthLif::ServiceControl (bool start)
{
    const char *what = start ? "start" : "stop";
    const bool inited = IsLifInitialized();
    if (start) {
        // Cleared ahead of the initialized check, so a LIF that is then skipped has it cleared
        // too.
        pstate_follows_restore = false;
    }
    NIC_LOG_INFO("{}: Lif service control - {} lif inited: {} started", Name(), what, inited);
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    if (!inited) {
        NIC_LOG_INFO("{}: skipping Lif service control", Name());
    } else if (!start) {
        if (adminq != nullptr) {
            adminq->PollStop();
        }
        ev_timer_stop(loop, &stats_timer);
    } else {
        ret = ResumeServices();
    }
    NIC_LOG_INFO("{}: Lif service control - {} lif inited: {} completed", Name(), what, inited);
    return ret;
}

// Every service is tried; the last failure is the result.
sdk::sdk_ret_t
EthLif::ResumeServices (void)
{
    // Set before the queues are brought up, because the init calls below take both values.
    admin_cosA = ETHLIF_SVC_COS;
    admin_cosB = ETHLIF_SVC_COS;
    // The timer may run before the copy queues are ready to be used for it: its handler returns
    // early while no host statistics address is recorded.
    ev_timer_start(loop, &stats_timer);

    const uint32_t lif_id = uint32_t(res->lif_id);
    auto qstate_of = [&](uint32_t qid) {
        return pd->lm_->get_lif_qstate_addr(lif_id, ETHLIF_SVC_QTYPE, qid);
    };
    sdk::sdk_ret_t ret = sdk::SDK_RET_OK;
    // The two copy queues differ here only in object, queue id and messages.
    const struct {
        edma_q *q;
        uint32_t qid;
        const char *addr_error;
        const char *init_error;
    } edma_queues[] = {
        {edmaq, ETHLIF_EDMAQ_QID, "Failed to get qstate address for edma queue",
         "Failed to initialize EdmaQ service"},
        {edmaq_async, ETHLIF_EDMAQ_ASYNC_QID, "Failed to get edma async qstate address",
         "Failed to initialize EdmaQ Async service"},
    };
    for (const auto &e : edma_queues) {
        int64_t addr = qstate_of(e.qid);
        if (!sdk::platform::utils::lif_qstate_addr_valid(addr)) {
            NIC_LOG_ERR("{}: {}", Name(), e.addr_error);
            // The loop goes on to the next queue. This code is returned only if nothing later
            // fails; a failing admin queue, for instance, replaces it with SDK_RET_ERR.
            ret = sdk::SDK_RET_ENTRY_NOT_FOUND;
        } else if (e.q == nullptr ||
                   !e.q->init(pd->pinfo_, uint64_t(addr), 0, admin_cosA, admin_cosB)) {
            NIC_LOG_ERR("{}: {}", Name(), e.init_error);
            ret = sdk::SDK_RET_ERR;
        }
    }

    const bool hitless = pipeline_is(Host(), "tesca");
    const uint64_t req = uint64_t(qstate_of(ETHLIF_ADMINQ_REQ_QID));
    const uint64_t resp = uint64_t(qstate_of(ETHLIF_ADMINQ_RESP_QID));
    // The two paths read separate parts of the record, adminq_hitless or adminq, so the part used
    // must be the one the earlier process kept up.
    const bool adminq_up =
        adminq != nullptr &&
        (hitless ? adminq->HitlessInit(&lif_pstate->adminq_hitless, 0, admin_cosA, admin_cosB,
                                       req, resp, pd->pinfo_)
                 : adminq->StatefulInit(&lif_pstate->adminq, req, resp, pd->pinfo_, true));
    if (!adminq_up) {
        NIC_LOG_ERR("{}: Failed to restore AdminQ service", Name());
        ret = sdk::SDK_RET_ERR;
    }

    const uint64_t notify = uint64_t(qstate_of(ETHLIF_NOTIFYQ_QID));
    const bool notify_up = notify_q != nullptr && (hitless ? notify_q->HitlessInit(notify)
                                                           : notify_q->StatefulInit(notify));
    if (!notify_up) {
        NIC_LOG_ERR("{}: Failed to restore NotifyQ service", Name());
        ret = sdk::SDK_RET_ERR;
    }
    return ret;
}

void
EthLif::AdminqHitlessSave (void)
{
    // The comparison relies on the order of the state values: a LIF still at LIF_STATE_INITING or
    // below has no admin queue state saved.
    if (lif_pstate->state > LIF_STATE_INITING && pipeline_is(Host(), "tesca") && adminq != nullptr) {
        adminq->HitlessSave(&lif_pstate->adminq_hitless);
    }
}
