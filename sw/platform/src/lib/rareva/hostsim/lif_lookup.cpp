/*
 * Finds a function's first hardware LIF and a queue's state address. Both LIF lookups hand a test
 * on the device entry to one walk of the shared PCIe device table, and the first device that
 * passes gives its first LIF. The queue-state lookup instead decodes the LIF's map entry from the
 * card's registers. Whatever cannot be reached or does not match comes back as nullopt.
 */
#include "hostsim/lif_lookup.hpp"

#include <cstring>

#include "cardsim/card.hpp"
#include "hostbus/pciehw.hpp"
#include "sdk/platform/utils/lif_mgr/lif_qstate_map.hpp"

namespace hostsim {

namespace {

pciehw_shmem_t *
device_table (void)
{
    // The table is opened just when this process has none yet; the magic is then checked before a
    // field is used.
    if (pciehw_get_shmem() == nullptr && pciehdev_open(nullptr) != 0) {
        return nullptr;
    }
    pciehw_shmem_t *shm = pciehw_get_shmem();
    return shm != nullptr && shm->magic == PCIEHW_MAGIC ? shm : nullptr;
}

template <typename Match>
std::optional<uint32_t>
find_lif_base (Match match)
{
    pciehw_shmem_t *shm = device_table();
    if (shm == nullptr) {
        return std::nullopt;
    }
    // The count comes from shared memory, so the array's own size bounds the walk too. Devices
    // without LIFs are passed over.
    for (uint32_t i = 0; i < shm->ndevs && i < PCIEHW_NDEVS; i++) {
        const pciehwdev_t &dev = shm->devs[i];
        if (dev.lifc != 0 && match(dev)) {
            return dev.lifb;
        }
    }
    return std::nullopt;
}

}    // namespace

std::optional<uint32_t>
lif_base_of_page (uint64_t page_card_addr)
{
    return find_lif_base([&](const pciehwdev_t &dev) {
        for (const pciehbar_t &bar : dev.bars) {
            for (const pciehbar_region_t &r : bar.regions) {
                if (r.kind == PCIEHBAR_REGION_MEM && r.cardpa == page_card_addr) {
                    return true;
                }
            }
        }
        return false;
    });
}

std::optional<uint32_t>
lif_base_of_bdf (int port, uint16_t bdf)
{
    return find_lif_base([&](const pciehwdev_t &dev) {
        return dev.port == port && pciehwdev_get_hostbdf(&dev) == bdf;
    });
}

std::optional<uint64_t>
mapped_qstate_addr (uint32_t hw_lif, uint8_t hw_type, uint32_t qid)
{
    using namespace sdk::asic;
    cardsim::card *card = cardsim::card::instance();
    const uint8_t *regs = card == nullptr || hw_lif >= LIF_QSTATE_MAP_LIFS
                              ? nullptr
                              : card->phys(lif_qstate_map_addr(hw_lif), LIF_QSTATE_MAP_ENTRY_SIZE);
    if (regs == nullptr || hw_type >= LIF_QSTATE_MAP_TYPES) {
        return std::nullopt;
    }
    uint32_t w[LIF_QSTATE_MAP_WORDS];
    memcpy(w, regs, sizeof(w));
    const lif_qstate_map_s map = lif_qstate_map_decode(w);
    const lif_qinfo_s &t = map.type[hw_type];
    if (!map.valid || t.size == 0 || qid >= t.count) {
        return std::nullopt;
    }
    // The product is taken in 64 bits: with size 256, queue 3 lies 768 bytes past the base.
    return t.base + uint64_t(t.size) * qid;
}

}    // namespace hostsim
