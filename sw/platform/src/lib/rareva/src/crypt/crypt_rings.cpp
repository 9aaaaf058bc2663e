// The crypto engine's rings, set up when the pipeline comes up: each ring
// with its response queue on the shared LIF and its qprop record, then the
// qavail record that tells the P4+ programs which purposes have rings.
#include "crypt_lif.hpp"
#include "common/device_fatal.hpp"
#include "rareva/logger.hpp"
#include "rareva/qstate_write.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/asic/pd/tuvel.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

// Reads a ring's producer or consumer index from card memory, so that TuvelRingInit can start the
// response queue at the same position as the hardware ring.
uint16_t
read_u16 (uint64_t addr)
{
    uint16_t value = 0;
    sdk::lib::pal_mem_rd(addr, reinterpret_cast<uint8_t *>(&value), sizeof(value), 0);
    return value;
}

// The address of ring rel_idx of an area, which the ring must end inside.
uint64_t
ring_in_area (uint64_t base, uint32_t area_size, uint32_t rel_idx, uint64_t ring_size,
              const char *what)
{
    // The product is 64 bits wide because ring_size is, so a large index does not wrap at 32 bits.
    uint64_t addr = base + rel_idx * ring_size;
    // A ring that ends exactly at the area's end passes: with 8192-byte rings in a 16384-byte
    // area, index 1 fits and index 2 goes to device_fatal.
    if (addr + ring_size > base + area_size) {
        device_fatal("{} + size <= area base + area size", what);
    }
    return addr;
}

}    // namespace

// Rings lie back to back in the order of rel_idx, not of slot. With a depth of 64 and 128-byte
// descriptors the stride is 8192, so rel_idx 2 starts 16384 bytes into the area.
uint64_t
CryptDev::GetHwRingBaseAddr (uint32_t rel_idx) const
{
    return ring_in_area(res.hbm_hw_ring_base, res.hbm_hw_ring_size, rel_idx,
                        uint64_t(spec_->hw_ring_depth) * CRYPT_RING_DESC_SIZE, "hw_ring_addr");
}

uint64_t
CryptDev::GetRqRingBaseAddr (uint32_t rel_idx) const
{
    return ring_in_area(res.hbm_rq_ring_base, res.hbm_rq_ring_size, rel_idx,
                        uint64_t(spec_->hw_ring_depth) * CRYPT_RING_DESC_SIZE, "rq_ring_addr");
}

uint64_t
CryptDev::GetAolPoolBaseAddr (uint32_t rel_idx) const
{
    return ring_in_area(res.hbm_hw_aol_base, res.hbm_hw_aol_size, rel_idx,
                        uint64_t(spec_->hw_ring_depth) * CRYPT_AOL_ENTRY_SIZE, "aol_pool_addr");
}

// Brings up one slot in a fixed order: hardware ring, response queue, then the qprop record, which
// needs addresses produced by the first two. The shared LIF must already be running, or QueueInit
// refuses and no qprop is written.
uint8_t
CryptDev::TuvelRingInit (uint32_t slot, uint64_t qprop_addr)
{
    const uint32_t ring_type = ring_idx_to_ring_type(slot);
    const uint32_t rel_idx = ring_idx_map[slot];
    sdk::asic::pd::tuvel_ring_info_s ring{};
    if (sdk::asic::pd::asicpd_tuvel_alloc_ring(ring_type, GetHwRingBaseAddr(rel_idx),
                                               spec_->hw_ring_depth, &ring) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Could not alloc ring {} (type {})", Name(), slot, ring_type);
        return VORTA_RC_ERROR;
    }
    crypt_shared_lif_queue_init_t rq{};
    rq.qtype = 0;
    rq.qid = slot;
    rq.ring_size = ring.ring_size;
    rq.pi = read_u16(ring.pi_addr);
    rq.ci = read_u16(ring.ci_addr);
    rq.rq_ring_base = GetRqRingBaseAddr(rel_idx);
    // QueueInit also fills rq.qstate_addr, which goes into the qprop below.
    uint8_t status = shared_lif->QueueInit(&rq);
    if (status != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("{}: Failed to set up shared RQ {}: {}", Name(), slot, status);
        return status;
    }

    const uint64_t aol = GetAolPoolBaseAddr(rel_idx);
    NIC_LOG_DEBUG("{}: using HW ring {} rel_idx {} base {:#x} sz {} rq_base {:#x} "
                  "aol_pool_base {:#x} qprop {:#x}",
                  Name(), slot, rel_idx, ring.ring_base, ring.ring_size, rq.rq_ring_base, aol,
                  qprop_addr);
    NIC_LOG_DEBUG("{}: using HW ring {} pi {:#x} ci {:#x}", Name(), slot, rq.pi, rq.ci);

    crypt_qprop_s qprop = crypt_qprop_make({{ring.ring_base, rq.rq_ring_base, rq.qstate_addr,
                                             ring.pi_addr, ring.ci_addr, ring.status_addr, aol},
                                            ring.ring_size,
                                            shared_lif->LifId(),
                                            slot});
    if (qstate_write(qprop_addr, &qprop, sizeof(qprop),
                     sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to write qprop of ring {}", Name(), slot);
        return VORTA_RC_ERROR;
    }
    // Set only after the ring, its response queue and its qprop have all succeeded.
    pstate->ring_init[slot] = 1;
    return VORTA_RC_SUCCESS;
}

// Walks the purposes and, within each, the slots, so that the qprops of one purpose are contiguous
// and qavail can describe them by a count and a first address. A failure returns with
// shared_queues_init still clear, and the next call starts again from the first ring.
uint8_t
CryptDev::SharedQueuesInit (void)
{
    if (pstate->shared_queues_init) {
        return VORTA_RC_SUCCESS;
    }
    NIC_LOG_DEBUG("{}: Using HW qvail_addr {:#x} qprops at {:#x}", Name(), res.hbm_hw_qavail_base,
                  res.hbm_hw_qprop_base);
    crypt_qavail_s qavail{};
    uint64_t qprop = res.hbm_hw_qprop_base;
    for (uint32_t purpose = CRYPT_RING_PURPOSE_GCM_XTS; purpose <= CRYPT_PURPOSES; purpose++) {
        const uint64_t first = qprop;
        uint32_t rings = 0;
        for (uint32_t slot = 0; slot < CRYPT_RING_SLOTS; slot++) {
            if (spec_->ring_purpose[slot] != purpose) {
                continue;
            }
            uint8_t status = TuvelRingInit(slot, qprop);
            if (status != VORTA_RC_SUCCESS) {
                return status;
            }
            // Advances only for a slot in use, so the qprop table has no gaps: slots 0, 1 and 31
            // take records 0, 1 and 2.
            qprop += CRYPT_QPROP_SIZE;
            rings++;
        }
        if (rings != 0) {
            crypt_qavail_add(&qavail, purpose, rings, first);
        }
    }
    // The record goes out after the qprops it points to; if a ring fails, the magic never reaches
    // the card.
    qavail.magic = CRYPT_QAVAIL_MAGIC;
    if (qstate_write(res.hbm_hw_qavail_base, &qavail, sizeof(qavail),
                     sdk::asic::pd::P4PLUS_CACHE_INVALIDATE_TXDMA) != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("{}: Failed to write qavail", Name());
        return VORTA_RC_ERROR;
    }
    pstate->shared_queues_init = 1;
    return VORTA_RC_SUCCESS;
}
