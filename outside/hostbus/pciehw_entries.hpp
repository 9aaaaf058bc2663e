// The match entries that the device table's functions own, and what a
// BAR access reaches through them.
#pragma once

#include <functional>

#include "hostbus/pciehw.hpp"

// A BAR entry's result names the function by its index in the device
// table (prtb) and the BAR by its index in the function's (prtc).
constexpr unsigned PCIEHW_PRTB_LO = 17;
constexpr unsigned PCIEHW_PRTC_LO = 29;
constexpr unsigned PCIEHW_PRT_WIDTH = 12;

// Adds the configuration entry of function index (a VF's stays unmatched
// until its PF enables VFs): its match index, or negative when the table
// is full.
int pciehw_cfg_entry_add(pciehw_shmem_t *shmem, int index);

// Where a host memory access lands: the function and BAR whose entry
// matched, the BAR's base and the offset in it, the region of its resource
// table and the card address.
struct pciehw_bar_hit_s {
    pciehwdev_t *hw;
    int bar;
    uint64_t baraddr;
    uint64_t offset;
    const pciehbar_region_t *region;
    uint64_t cardpa;
};
// False when no BAR claims addr or nothing lies behind that part of it.
bool pciehw_bar_resolve(pciehw_shmem_t *shmem, int port, uint64_t addr, pciehw_bar_hit_s *hit);

// Tells the interrupt block whether the function's MSI-X is enabled, as its
// configuration space now says.
void pciehw_msix_sync(const pciehwdev_t *hw);

// Removes the functions `gone` picks (and the VFs of a PF it picks) from
// the device table with their match entries. The functions that stay move
// down to close the gaps, in their order, taking their VFs' parent indexes
// and their BAR entries' function indexes along.
void pciehw_functions_remove(pciehw_shmem_t *shmem,
                             const std::function<bool(const pciehwdev_t &hw, uint32_t index)> &gone);
