/*
 * Gathers the queue and ring addresses of the flow-aging device, its LIF id and the number and
 * depth of its poller rings into one response record. The lookup goes from the manager to the
 * device, to LIF 0 and on to its poller state; a step that fails logs a line and turns the whole
 * answer into a retry. Addresses are read after that lookup has seen the pollers set up. Nothing
 * is kept between calls, so a client can simply ask again.
 */
#include "rareva/ftl_dev_info.hpp"

#include "ipc/event_ids.hpp"
#include "qdx/trace_cb.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/ftl_dev.hpp"

namespace rareva {

namespace {

constexpr const char *FTL_DEV_NAME = "ftl";

// Returns the LIF once its pollers are ready, else null. A null manager takes the same path as a
// missing device.
FtlLif *
ftl_lif (DeviceManager *devmgr)
{
    Device *dev = devmgr ? devmgr->GetDevice(FTL_DEV_NAME) : nullptr;
    // The type is checked before the static_cast below, which does no check of its own.
    if (dev == nullptr || dev->GetType() != FTL) {
        QDX_TRACE_ERR("Failed to locate ftl device, retry");
        return nullptr;
    }
    FtlLif *lif = static_cast<FtlDev *>(dev)->LifFind(0);
    if (lif == nullptr) {
        QDX_TRACE_ERR("Failed to find lif 0 for ftl device, retry");
        return nullptr;
    }
    // Set with release order once every poller queue is set up.
    ftllif_pstate_v1_s *pstate = lif->lif_pstate();
    // The acquire load pairs with that release: a reader that sees a non-zero flag also sees the
    // queue set-up written before it.
    if (pstate == nullptr || __atomic_load_n(&pstate->pollers_init_done, __ATOMIC_ACQUIRE) == 0) {
        QDX_TRACE_ERR("FTL qstate is not inited yet, retry");
        return nullptr;
    }
    return lif;
}

// The pollers' own queue state when their initialisation named none.
uint64_t
poller_qstate (FtlLif *lif)
{
    uint64_t addr = lif->poller_qstate_addr();
    // Both 0 and all ones count as no address; either gives the base of the poller queue type
    // instead.
    return addr != 0 && addr != ~0ull ? addr : lif->qstate_addr_base(FTL_QTYPE_POLLER);
}

}    // namespace

ftl_dev_info_rsp_s
ftl_dev_info (DeviceManager *devmgr)
{
    ftl_dev_info_rsp_s rsp = {};
    FtlLif *lif = ftl_lif(devmgr);
    if (lif == nullptr) {
        // The rest of the record stays zero, msg_id included, so the client must look at rsp_code
        // first.
        rsp.rsp_code = FTL_DEV_INFO_RETRY;
        return rsp;
    }
    rsp.msg_id = sdk::ipc::MSG_ID_FTL_DEV_INFO;
    rsp.rsp_code = FTL_DEV_INFO_OK;
    rsp.poller_qstate_addr = poller_qstate(lif);
    rsp.poller_ring_addr = lif->wring_addr_base(FTL_QTYPE_POLLER);
    rsp.tmo_cb_addr = lif->normal_age_tmo_addr();
    rsp.session_qstate_addr = lif->qstate_addr_base(FTL_QTYPE_SCANNER_SESSION);
    rsp.conntrack_qstate_addr = lif->qstate_addr_base(FTL_QTYPE_SCANNER_CONNTRACK);
    rsp.lif_id = lif->lif_id();
    rsp.poller_ring_count = lif->poller_count();
    rsp.poller_ring_size = lif->poller_depth();
    QDX_TRACE_DEBUG("Ageing device config msg id %u, lif id %u, tmo_cb_addr %lu, poller qstate "
                    "addr %lu, poller_ring_addr %lu, sess qstate addr %lu, conntrack_addr %lu, "
                    "poller rc %u, poller ringsz %u, rsp code %u",
                    rsp.msg_id, rsp.lif_id, (unsigned long)rsp.tmo_cb_addr,
                    (unsigned long)rsp.poller_qstate_addr, (unsigned long)rsp.poller_ring_addr,
                    (unsigned long)rsp.session_qstate_addr,
                    (unsigned long)rsp.conntrack_qstate_addr, rsp.poller_ring_count,
                    rsp.poller_ring_size, rsp.rsp_code);
    return rsp;
}

}    // namespace rareva
