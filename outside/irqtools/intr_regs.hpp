// What the interrupt calls and the interrupt block share: the register
// accesses of one interrupt and the block's lock.
#pragma once

#include <algorithm>
#include <functional>

#include "irq/intr.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace irq_regs {

constexpr uint32_t ASSERT_DATA = 1;

// The interrupts this platform has: as many as the board reports, within
// the register file's INTR_COUNT.
inline uint32_t
available (void)
{
    return std::min(INTR_COUNT, sdk::lib::intr_count());
}

inline bool
wr_drvcfg (uint32_t intr, intr_drvcfg_word_e word, uint32_t value)
{
    return sdk::lib::pal_reg_wr32(intr_drvcfg_addr(intr) + 4 * word, value) ==
           sdk::lib::PAL_RET_OK;
}

inline uint32_t
rd_drvcfg (uint32_t intr, intr_drvcfg_word_e word)
{
    return sdk::lib::pal_reg_rd32(intr_drvcfg_addr(intr) + 4 * word);
}

// The bit of the interrupt in its LIF's pending array, or -1 when no LIF's
// array holds it.
int pba_bit(uint32_t intr, uint32_t *lif);

bool pending(uint32_t intr);
// Sets or clears the assert word and the pending-array bit together.
bool pending_set(uint32_t intr, bool on);

// Runs fn under the interrupt block's lock of the card image: false when
// the card or its lock is out of reach, else fn's result.
bool locked(const std::function<bool()> &fn);

// With the lock held: sends the interrupt's MSI when it is pending and
// free to go.
void fire(uint32_t intr);

}    // namespace irq_regs
