// Operations on a device's block of consecutive interrupts, over the
// per-interrupt registers of irq/intr.hpp. Logged and failable through
// callrecord under their own names; a block that does not lie inside the
// interrupts (or, for the pending array, inside one LIF's 64 bits) is
// refused with -1 and nothing written.
#pragma once

#include <cstdint>

// Gives interrupts base .. base + count - 1 bits 0 .. count - 1 of the LIF's
// pending-bit array (at intr_pba_addr(lif)), which starts clear.
int intr_pba_cfg(uint32_t lif, uint32_t intr_base, uint32_t count);

// Puts the block in its reset state: no coalescing, credits or assertion,
// mask_on_assert off, pending bits clear, MSI-X message cleared and its
// vector masked, and the driver mask set to dmask (0 or 1).
int intr_reset_dev(uint32_t intr_base, uint32_t count, uint32_t dmask);
