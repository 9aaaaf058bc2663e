// The match entries that the device table's functions own.
#pragma once

#include "hostbus/pciehw.hpp"

// Adds the configuration entry of function index (a VF's stays unmatched
// until its PF enables VFs): its match index, or negative when the table
// is full.
int pciehw_cfg_entry_add(pciehw_shmem_t *shmem, int index);
