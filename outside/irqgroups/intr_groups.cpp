/*
 * Both operations run through run_logged, which hands callrecord::serve a body that checks its
 * arguments before the first register write. The body then goes through the block in ascending
 * order and stops at the first failed write, so interrupts already done keep their new values.
 */
#include "irq/intr_groups.hpp"

#include <string>

#include "callrecord/callrecord.hpp"
#include "irq/intr.hpp"
#include "sdk/lib/pal/pal.hpp"

using sdk::lib::PAL_RET_OK;
using sdk::lib::pal_reg_wr32;
using sdk::lib::pal_reg_wr64;

namespace {

bool
block_fits (uint32_t base, uint32_t count)
{
    // Subtracting avoids the overflow of base + count, and the first test keeps the subtraction
    // from going below zero. For base 4095 and count 2, 2 <= 1 fails; a count of 0 passes.
    return base < INTR_COUNT && count <= INTR_COUNT - base;
}

template <typename Fn>
int
run_logged (const char *name, const std::string &args, Fn &&body)
{
    return callrecord::serve(name, args, [&] { return body() ? 0 : -1; });
}

std::string
block_args (uint32_t base, uint32_t count)
{
    return "base=" + std::to_string(base) + " count=" + std::to_string(count);
}

bool
reset_one (uint32_t intr, uint32_t dmask)
{
    const uint32_t drvcfg[] = {0, dmask, 0, 0};    // in intr_drvcfg_word_e order
    const uint32_t vector_masked = 1;
    uint64_t msix = intr_msixcfg_addr(intr);
    // The 64-bit write clears the message address, the word at 8 its data; the word at 12 is the
    // vector control.
    bool ok = sdk::lib::pal_reg_wr32w(intr_drvcfg_addr(intr), drvcfg, 4) == PAL_RET_OK &&
              pal_reg_wr64(msix, 0) == PAL_RET_OK && pal_reg_wr32(msix + 8, 0) == PAL_RET_OK &&
              pal_reg_wr32(msix + 12, vector_masked) == PAL_RET_OK;
    return ok && intr_pba_clear(intr) == 0;
}

}    // namespace

int
intr_pba_cfg (uint32_t lif, uint32_t intr_base, uint32_t count)
{
    return run_logged("intr_pba_cfg", "lif=" + std::to_string(lif) + " " + block_args(intr_base, count),
                      [&] {
                          if (lif >= INTR_LIF_COUNT || count > INTR_PBA_BITS ||
                              !block_fits(intr_base, count)) {
                              return false;
                          }
                          for (uint32_t bit = 0; bit < count; bit++) {
                              // The checks above keep lif within 11 bits and bit within 6, so the
                              // fields cannot overlap: LIF 9, bit 63 gives 0x803F0009.
                              uint32_t map = INTR_PBAMAP_VALID | lif | (bit << INTR_PBAMAP_BIT_SHIFT);
                              if (pal_reg_wr32(intr_pbamap_addr(intr_base + bit), map) != PAL_RET_OK) {
                                  return false;
                              }
                          }
                          // Clears the LIF's whole array, even when count is below 64.
                          return pal_reg_wr64(intr_pba_addr(lif), 0) == PAL_RET_OK;
                      });
}

int
intr_reset_dev (uint32_t intr_base, uint32_t count, uint32_t dmask)
{
    return run_logged("intr_reset_dev", block_args(intr_base, count) + " dmask=" + std::to_string(dmask),
                      [&] {
                          if (dmask > 1 || !block_fits(intr_base, count)) {
                              return false;
                          }
                          for (uint32_t i = 0; i < count; i++) {
                              if (!reset_one(intr_base + i, dmask)) {
                                  return false;
                              }
                          }
                          return true;
                      });
}
