// The link settings the boot firmware leaves in the device tree.
#pragma once

#include <cstdint>

struct pciemgrenv_t;

// A property's 32-bit value in the processor's byte order, logged; 0 when
// it is absent or shorter than four bytes.
uint32_t fw_property(const char *name, const char *logfmt);
// Reads the nine properties and, unless override_uboot is set, lets them
// override cap_gen, cap_width and clock_freq.
void fw_params_apply(pciemgrenv_t *env);
