// What the interrupt block knows of a function's MSI-X enable: its
// configuration space's MSI-X message control, passed on after every
// configuration write (a reset among them).
#include <cstring>

#include "irq/intr_block.hpp"
#include "pciehw_entries.hpp"

namespace {

constexpr uint8_t k_cap_msix = 0x11;
constexpr uint16_t k_msix_enable = 0x8000, k_msix_function_mask = 0x4000;
constexpr uint16_t k_cap_list_end = 0x100;    // the legacy list lives below

// The offset of the function's MSI-X capability, or 0. A list that loops
// ends after as many steps as it could hold.
uint16_t
msix_cap (const pciehcfg_t &cfg)
{
    uint16_t at = cfg.cur[0x34] & ~3u;
    for (int steps = 0; at >= 0x40 && at < k_cap_list_end && steps < 48; steps++) {
        if (cfg.cur[at] == k_cap_msix) {
            return at;
        }
        at = cfg.cur[at + 1] & ~3u;
    }
    return 0;
}

}    // namespace

void
pciehw_msix_sync (const pciehwdev_t *hw)
{
    const uint16_t cap = msix_cap(hw->cfg);
    if (hw->intrc == 0 || cap == 0) {
        return;
    }
    uint16_t ctl = 0;
    memcpy(&ctl, hw->cfg.cur + cap + 2, sizeof(ctl));
    intr_msix_enable(hw->intrb, hw->intrc,
                     (ctl & k_msix_enable) && !(ctl & k_msix_function_mask));
}
