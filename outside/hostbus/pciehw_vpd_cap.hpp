// The VPD capability of a function's configuration space, answered from
// the VPD image.
#pragma once

#include <cstdint>

#include "hostbus/pciehcfg.hpp"

// A host write that reaches the VPD address word of a function that has
// the capability; false for any other write, which goes on as usual. A new
// address with the flag clear loads the image's dword there (zeros past
// the image) into the data register and sets the flag; a write with the
// flag set, a VPD write, changes nothing.
bool pciehw_vpd_cfgwr(pciehcfg_t *cfg, uint16_t offset, uint8_t size, uint32_t val);
