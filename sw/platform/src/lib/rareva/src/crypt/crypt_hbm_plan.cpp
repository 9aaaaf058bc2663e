// The crypto device's share of card memory and the records that tell the
// crypto engine's P4+ programs where its rings lie.
#include <bit>

#include "rareva/crypt_dev.hpp"
#include "rareva/logger.hpp"
#include "sdk/platform/utils/mpartition.hpp"

namespace {

// Lays the device's tables end to end in one card memory region and packs their addresses into the
// engine's records. A running address, `next`, moves past the rings, the response rings if they
// have no region of their own, and the AOL area, and the controller memory buffer takes what
// follows. The region's limit is checked once, at the end.
constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t CMB_LARGE = 8 * MiB;
constexpr uint64_t CMB_SMALL = 4 * MiB;

// Rounds up by division, so `align` need not be a power of two but must not be 0: 10 aligned to 4
// gives 12, and 12 stays 12.
constexpr uint64_t
align_up (uint64_t addr, uint64_t align)
{
    return (addr + align - 1) / align * align;
}

// Rounds down: 1024 and 1500 both give 10. Values 0 and 1 both give 0.
uint8_t
floor_log2 (uint32_t value)
{
    return value < 2 ? 0 : uint8_t(std::bit_width(value) - 1);
}

}    // namespace

bool
crypt_hbm_plan (const std::string &name, const crypt_devspec &spec,
                const crypt_hbm_regions_s &regions, crypt_dev_res_t *res)
{
    const uint32_t rings = spec.hw_ring_count;
    const uint32_t ring_area = uint32_t(spec.hw_ring_depth) * rings * CRYPT_RING_DESC_SIZE;
    NIC_LOG_DEBUG("{}: hbm_base: {:#x} size: {}", name, regions.base, regions.size);

    res->hbm_hw_qavail_base = regions.base;
    res->hbm_hw_qavail_size = CRYPT_QAVAIL_SIZE;
    res->hbm_hw_qprop_base = regions.base + CRYPT_QAVAIL_SIZE;
    res->hbm_hw_qprop_size = rings * CRYPT_QPROP_SIZE;

    res->hbm_hw_ring_base =
        align_up(res->hbm_hw_qprop_base + res->hbm_hw_qprop_size, CRYPT_RING_DESC_SIZE);
    res->hbm_hw_ring_size = ring_area;
    uint64_t next = res->hbm_hw_ring_base + ring_area;

    res->hbm_rq_ring_size = ring_area;
    // A region of their own leaves `next` where it is; without one the response rings follow the
    // request rings and push the later areas up.
    if (regions.rq_size != 0 && regions.rq_base != sdk::platform::utils::INVALID_MEM_ADDRESS) {
        if (ring_area > regions.rq_size) {
            NIC_LOG_ERR("{}: {} bytes of response rings overrun cryptodev_rq_rings of {}", name,
                        ring_area, regions.rq_size);
            return false;
        }
        res->hbm_rq_ring_base = regions.rq_base;
    } else {
        res->hbm_rq_ring_base = next;
        next += ring_area;
    }

    res->hbm_hw_aol_base = next;
    res->hbm_hw_aol_size = uint32_t(spec.hw_ring_depth) * rings * CRYPT_AOL_ENTRY_SIZE;
    next += res->hbm_hw_aol_size;

    // With `next` at 16 MiB the buffer is 8 MiB and starts right there. At 17 MiB it moves up to
    // 20 MiB and is 4 MiB, ending at 24 MiB.
    if (next % CMB_LARGE == 0) {
        res->cmb_mem_addr = next;
        res->cmb_mem_size = CMB_LARGE;
    } else {
        res->cmb_mem_addr = align_up(next, CMB_SMALL);
        res->cmb_mem_size = CMB_SMALL;
    }
    const uint64_t end = res->cmb_mem_addr + res->cmb_mem_size;
    // By now `res` is already filled in, so after a false return it holds a plan that does not fit
    // and must not be used.
    if (end > regions.base + regions.size) {
        NIC_LOG_ERR("{}: hbm_addr <= hbm_base + hbm_size: the plan ends at {:#x}, beyond {:#x}",
                    name, end, regions.base + regions.size);
        return false;
    }

    const uint64_t used = end - regions.base;
    NIC_LOG_DEBUG("{}: hbm utilization: {:#x} {}%", name, used,
                  regions.size ? used * 100 / regions.size : 0);
    NIC_LOG_DEBUG("{}: hbm_hw_qavail_base: {:#x} size: {}", name, res->hbm_hw_qavail_base,
                  res->hbm_hw_qavail_size);
    NIC_LOG_DEBUG("{}: hbm_hw_qprop_base: {:#x} size: {}", name, res->hbm_hw_qprop_base,
                  res->hbm_hw_qprop_size);
    NIC_LOG_DEBUG("{}: hbm_hw_ring_base: {:#x} size: {}", name, res->hbm_hw_ring_base,
                  res->hbm_hw_ring_size);
    NIC_LOG_DEBUG("{}: hbm_rq_ring_base: {:#x} size: {}", name, res->hbm_rq_ring_base,
                  res->hbm_rq_ring_size);
    NIC_LOG_DEBUG("{}: hbm_hw_aol_base: {:#x} size: {}", name, res->hbm_hw_aol_base,
                  res->hbm_hw_aol_size);
    NIC_LOG_DEBUG("{}: hbm_cmb_addr: {:#x} size: {}", name, res->cmb_mem_addr,
                  res->cmb_mem_size);
    return true;
}

// Purposes count from 1: purpose 3 sets bit 2 of the mask and fills entry 2. Purpose 0 must not be
// passed, as it has no bit or entry.
void
crypt_qavail_add (crypt_qavail_s *qavail, uint32_t purpose, uint32_t rings, uint64_t first_qprop)
{
    qavail->purpose_mask |= uint8_t(1u << (purpose - 1));
    qavail->log2_rings[purpose - 1] = floor_log2(rings);
    qavail->qprop_addr[purpose - 1] = first_qprop;
}

crypt_qprop_s
crypt_qprop_make (const crypt_qprop_in_s &in)
{
    crypt_qprop_s q{};
    // Each address is split into 32 low and 8 high bits: 0x1234567890 becomes 0x34567890 and 0x12.
    // Bits from 40 up are not stored.
    for (uint32_t i = 0; i < QPROP_ADDRS; i++) {
        q.addr_lo[i] = uint32_t(in.addr[i]);
        q.addr_hi[i] = uint8_t(in.addr[i] >> 32);
    }
    q.log2_ring_size = floor_log2(in.ring_size);
    q.shared_lif = uint16_t(in.shared_lif);
    q.ring_slot = uint16_t(in.slot);
    return q;
}
