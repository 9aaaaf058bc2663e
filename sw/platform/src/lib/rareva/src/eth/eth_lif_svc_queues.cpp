// A LIF's own service queues on queue type 7: the notify queue, the admin
// queue and the two copy-engine queues, and the copies made through them.
#include <cstring>

#include "adminq/adminq.hpp"
#include "edmaq/edmaq.hpp"
#include "notifyq/notifyq.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/vorta_qcmds.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

namespace {

// LifQInit builds the notify queue, the copy buffer, the two copy queues and the admin queue, in
// that order, and gives up at the first failure. The queues made after that point are then
// missing, which is why EdmaCopy and EdmaCopyAsync test their pointer before forwarding. Rings and
// the buffer for the copies come from rareva_region, while the notify and admin queues are handed
// devcmd_region.
constexpr uint16_t NOTIFYQ_RING_SIZE = 64;
constexpr uint32_t NOTIFYQ_RING_ALLOC_SIZE = 4096;
// 64 entries of 32 bytes; the completion ring below has 64 of 16 bytes. Both byte sizes must
// follow EDMAQ_RING_SIZE if it changes.
constexpr uint32_t EDMAQ_RING_BYTES = 2048;
constexpr uint32_t EDMAQ_COMP_RING_BYTES = 1024;
constexpr uint16_t EDMAQ_RING_SIZE = 64;
constexpr uint16_t ADMINQ_RING_SIZE = 16;

// A zeroed 64-byte aligned block of the region, 0 when there is none.
uint64_t
alloc_zeroed (sdk::lib::mem_allocator *region, uint32_t size)
{
    uint64_t addr = region->alloc_64B_aligned(size);
    // A block that cannot be zeroed is given back, so callers have a single failure to handle,
    // address 0.
    if (addr != 0 && sdk::lib::pal_memset(addr, 0, size, 0) != sdk::lib::PAL_RET_OK) {
        region->free(addr);
        return 0;
    }
    return addr;
}

}    // namespace

status_code_t
EthLif::LifQInit (bool)
{
    notify_q = new NotifyQ(Name(), uint16_t(res->lif_id), ETHLIF_SVC_QTYPE, ETHLIF_NOTIFYQ_QID,
                           NOTIFYQ_RING_SIZE, uint32_t(res->intr_base), spec->host_dev,
                           devcmd_region, NOTIFYQ_RING_ALLOC_SIZE);

    // One buffer under two names: edma_buf_addr is the card address given to a copy as its
    // destination, edma_buf the mapping through which the processor reads the result. RssConfig
    // uses both for the indirection table.
    edma_buf_addr = rareva_region->alloc_4k_aligned(ETHLIF_EDMA_BUF_SIZE);
    if (edma_buf_addr == 0) {
        NIC_LOG_ERR("{}: Failed to allocate edma buffer!", Name());
        return VORTA_RC_ENOMEM;
    }
    NIC_LOG_INFO("{}: edma_buf_addr {:#x}", Name(), edma_buf_addr);
    edma_buf = static_cast<uint8_t *>(sdk::lib::pal_mem_map(edma_buf_addr, ETHLIF_EDMA_BUF_SIZE, 0));
    if (edma_buf == nullptr) {
        NIC_LOG_ERR("{}: Failed to map edma buffer", Name());
        return VORTA_RC_ENOMEM;
    }

    // The second queue is attempted only if the first was built, as the condition stops at the
    // first null.
    if ((edmaq = EdmaQueueInit(ETHLIF_EDMAQ_QID)) == nullptr ||
        (edmaq_async = EdmaQueueInit(ETHLIF_EDMAQ_ASYNC_QID)) == nullptr) {
        return VORTA_RC_ENOMEM;
    }

    // The handler gets this LIF as its argument, so the LIF must outlive the admin queue.
    adminq = new AdminQ(Name(), uint16_t(res->lif_id), ETHLIF_SVC_QTYPE, ETHLIF_ADMINQ_REQ_QID,
                        ADMINQ_RING_SIZE, ETHLIF_SVC_QTYPE, ETHLIF_ADMINQ_RESP_QID,
                        ADMINQ_RING_SIZE, uint32_t(res->intr_base), EthLif::AdminCmdHandler, this,
                        loop, spec->host_dev, devcmd_region, true);
    // A record of an earlier process may name only this LIF's admin queues.
    adminq->SetQueueStateMap([this](uint32_t qid) {
        // Looks up states of the admin queue type, not of the service type the queue itself runs
        // on. The LIF id is read at each call, not when the map is set.
        return pd->lm_->get_lif_qstate_addr(uint32_t(res->lif_id), ETH_HW_QTYPE_ADMIN, qid);
    });
    return VORTA_RC_SUCCESS;
}

// Serves both copy queues, which differ only in qid. The rings are zeroed before the queue object
// is made, and null means that a ring could not be allocated.
edma_q *
EthLif::EdmaQueueInit (uint32_t qid)
{
    uint64_t ring = alloc_zeroed(rareva_region, EDMAQ_RING_BYTES);
    if (ring == 0) {
        NIC_LOG_ERR("{}: Failed to allocate edma async ring!", Name());
        return nullptr;
    }
    uint64_t comp_ring = alloc_zeroed(rareva_region, EDMAQ_COMP_RING_BYTES);
    if (comp_ring == 0) {
        NIC_LOG_ERR("{}: Failed to allocate edma async completion ring!", Name());
        return nullptr;
    }
    return edma_q::factory(Name(), uint16_t(res->lif_id), ETHLIF_SVC_QTYPE, qid, ring, comp_ring,
                           EDMAQ_RING_SIZE, nullptr, loop);
}

// A LIF whose queues could not be built answers as a queue not started.
int
EthLif::EdmaCopy (uint64_t src, uint64_t dst, uint16_t size)
{
    // The 16-bit size limits a copy to 65535 bytes. RssConfig turns a full queue into a retry and
    // any other nonzero result, this one included, into an error.
    return edmaq ? edmaq->copy(src, dst, size) : int(sdk::SDK_RET_INVALID_OP);
}

int
EthLif::EdmaCopyAsync (uint64_t src, uint64_t dst, uint16_t size, void (*cb)(void *), void *arg)
{
    // Uses the second queue, apart from the one that EdmaCopy and the statistics timer share.
    return edmaq_async ? edmaq_async->copy_async(src, dst, size, cb, arg) : int(sdk::SDK_RET_INVALID_OP);
}
