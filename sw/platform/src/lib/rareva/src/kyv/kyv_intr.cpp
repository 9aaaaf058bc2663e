// The pass-through LIFs' interrupts: mask, state and coalescing time.
#include "irq/intr.hpp"
#include "kyv/kyv_utils.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace {

// The coalescing timer's resolution, read once from the interrupt library.
uint32_t coal_mul = 0;
uint32_t coal_div = 0;

uint32_t
coal_ticks (uint32_t coal_us)
{
    if (coal_us == 0 || coal_div == 0) {
        return 0;
    }
    return uint32_t(uint64_t(coal_us) * coal_mul / coal_div);
}

}    // namespace

void
kyv_unmask_intr (uint16_t intr)
{
    intr_drvcfg_mask(intr, 0);
}

void
kyv_set_intr_state (uint16_t intr, uint8_t automask, uint8_t assert_pending, uint32_t coal_us)
{
    if (coal_mul == 0) {
        intr_coal_get_params(&coal_mul, &coal_div);
    }
    intr_pba_clear(intr);
    // Left masked: the interrupts the driver wants unmasked are unmasked
    // when the queues start.
    intr_drvcfg(intr, 1, coal_ticks(coal_us), automask);
    if (assert_pending) {
        sdk::lib::pal_reg_wr32(intr_assert_addr(intr), intr_assert_data());
    }
}

void
kyv_set_intr_coal (uint16_t intr, uint32_t coal_us)
{
    sdk::lib::pal_reg_wr32(intr_drvcfg_addr(intr) + 4 * INTR_DRVCFG_COAL_INIT, coal_ticks(coal_us));
}

void
kyv_reset_coal_params (void)
{
    coal_mul = 0;
    coal_div = 0;
}
