/*
 * Turns interrupt and LIF numbers into register addresses and applies the card side's
 * configuration to those registers. Calls on one interrupt go through on_interrupt, which logs
 * them and turns away a number out of range before the body runs. The calls that write the
 * interrupt's mask or its MSI-X entry do so and then call fire within one hold of the block's
 * lock, so that a pending interrupt is judged by the new settings. The coalescing ratio stands
 * apart: it is one atomic in process memory, tied to no interrupt.
 */
#include "irq/intr.hpp"

#include <algorithm>
#include <atomic>
#include <string>

#include "callrecord/callrecord.hpp"
#include "intr_regs.hpp"
#include "sdk/lib/pal/pal.hpp"

using sdk::lib::pal_reg_rd32;
using sdk::lib::pal_reg_wr32;
using sdk::lib::pal_reg_wr64;

namespace {

using namespace irq_regs;

// The coalescing timer counts in steps of 1.5 us unless a test says otherwise;
// mul and div are kept as one word so that a reader never sees half a change.
constexpr uint64_t COAL_DEFAULT = 2ull << 32 | 3;
std::atomic<uint64_t> coal_params{COAL_DEFAULT};

// An index at or past the limit gives INTR_NO_ADDR instead of the address of some other register.
// The product is taken in 64 bits so that it cannot wrap: index 70 with stride 16 lies 1120 bytes
// after base.
uint64_t
block_addr (uint64_t base, uint32_t stride, uint32_t index, uint32_t limit)
{
    return index < limit ? base + static_cast<uint64_t>(stride) * index : INTR_NO_ADDR;
}

// Runs a call on one interrupt: an injected failure, an interrupt out of range
// or a register that refuses the write returns -1 (or the injected result),
// and the call is logged either way.
template <typename Fn>
int
on_interrupt (const char *name, uint32_t intr, const std::string &args, Fn &&body)
{
    // The range test short-circuits, so a body runs only for an interrupt that exists and can use
    // the address functions without checking for INTR_NO_ADDR.
    return callrecord::serve(name, "intr=" + std::to_string(intr) + args,
                             [&] { return intr < available() && body() ? 0 : -1; });
}

}    // namespace

uint64_t
intr_msixcfg_addr (uint32_t intr)
{
    return block_addr(INTR_MSIXCFG_BASE, 16, intr, available());
}

uint64_t
intr_fwcfg_addr (uint32_t intr)
{
    return block_addr(INTR_FWCFG_BASE, 8, intr, available());
}

uint64_t
intr_drvcfg_addr (uint32_t intr)
{
    return block_addr(INTR_DRVCFG_BASE, 16, intr, available());
}

uint64_t
intr_assert_addr (uint32_t intr)
{
    return block_addr(INTR_ASSERT_BASE, 4, intr, available());
}

// Indexed by LIF, not by interrupt: each LIF has one 64-bit word of pending bits, and pba_bit
// tells which bit belongs to an interrupt.
uint64_t
intr_pba_addr (uint32_t lif)
{
    return block_addr(INTR_PBA_BASE, 8, lif, INTR_LIF_COUNT);
}

uint64_t
intr_pbamap_addr (uint32_t intr)
{
    return block_addr(INTR_PBAMAP_BASE, 4, intr, available());
}

uint32_t
intr_assert_data (void)
{
    return ASSERT_DATA;
}

int
intr_coal_get_params (uint32_t *mul, uint32_t *div)
{
    return callrecord::serve("intr_coal_get_params", "", [&] {
        if (!mul || !div) {
            return -1;
        }
        // A single load, so that both halves come from the same intr_coal_set_params call.
        uint64_t p = coal_params.load();
        *mul = static_cast<uint32_t>(p >> 32);
        *div = static_cast<uint32_t>(p);
        return 0;
    });
}

int
intr_coal_set_params (uint32_t mul, uint32_t div)
{
    // A zero divisor is refused before the store, so the earlier pair stays in force.
    if (div == 0) {
        return -1;
    }
    coal_params = static_cast<uint64_t>(mul) << 32 | div;
    return 0;
}

int
intr_drvcfg (uint32_t intr, uint32_t mask, uint32_t coal_init, uint32_t mask_on_assert)
{
    return on_interrupt("intr_drvcfg", intr,
                     " mask=" + std::to_string(mask) + " coal=" + std::to_string(coal_init) +
                         " mask_on_assert=" + std::to_string(mask_on_assert),
                     [&] {
                         return mask <= 1 && mask_on_assert <= 1 && locked([&] {
                                    // The first refused write ends the chain, so the mask changes
                                    // only once the other two words have been taken.
                                    const bool ok =
                                        wr_drvcfg(intr, INTR_DRVCFG_COAL_INIT, coal_init) &&
                                        wr_drvcfg(intr, INTR_DRVCFG_MASK_ON_ASSERT,
                                                  mask_on_assert) &&
                                        wr_drvcfg(intr, INTR_DRVCFG_MASK, mask);
                                    // Runs even after a refused write: fire goes by what the
                                    // registers now hold, and an interrupt just unmasked may have
                                    // a message waiting.
                                    fire(intr);
                                    return ok;
                                });
                     });
}

int
intr_drvcfg_mask (uint32_t intr, uint32_t mask)
{
    return on_interrupt("intr_drvcfg_mask", intr, " mask=" + std::to_string(mask),
                     [&] {
                         return mask <= 1 && locked([&] {
                                    const bool ok = wr_drvcfg(intr, INTR_DRVCFG_MASK, mask);
                                    // Clearing the mask is what releases a message held back by
                                    // it, so the send belongs to the same lock hold. With mask 1
                                    // this does nothing.
                                    fire(intr);
                                    return ok;
                                });
                     });
}

int
intr_fwcfg_msi (uint32_t intr, uint32_t lif, uint32_t port)
{
    return on_interrupt("intr_fwcfg_msi", intr,
                     " lif=" + std::to_string(lif) + " port=" + std::to_string(port), [&] {
                         if (lif >= INTR_LIF_COUNT || port > INTR_FWCFG_PORT_MASK) {
                             return false;
                         }
                         // Only the local flag survives from the old word. The LIF, the port and
                         // the legacy flag are all replaced, so this call also leaves legacy mode.
                         uint32_t keep = pal_reg_rd32(intr_fwcfg_addr(intr)) & INTR_FWCFG_LOCAL;
                         return pal_reg_wr32(intr_fwcfg_addr(intr),
                                             keep | lif | (port << INTR_FWCFG_PORT_SHIFT)) ==
                                sdk::lib::PAL_RET_OK;
                     });
}

int
intr_fwcfg_local (uint32_t intr, uint32_t on)
{
    return on_interrupt("intr_fwcfg_local", intr, " on=" + std::to_string(on), [&] {
        if (on > 1) {
            return false;
        }
        // Clears the flag first and then sets it on request, leaving the LIF, port and legacy bits
        // as they were.
        uint32_t w = pal_reg_rd32(intr_fwcfg_addr(intr)) & ~INTR_FWCFG_LOCAL;
        return pal_reg_wr32(intr_fwcfg_addr(intr), w | (on ? INTR_FWCFG_LOCAL : 0)) ==
               sdk::lib::PAL_RET_OK;
    });
}

int
intr_msixcfg (uint32_t intr, uint64_t msg_addr, uint32_t msg_data, uint32_t vector_ctrl)
{
    return on_interrupt("intr_msixcfg", intr,
                     " addr=" + std::to_string(msg_addr) + " data=" + std::to_string(msg_data) +
                         " vector_ctrl=" + std::to_string(vector_ctrl),
                     [&] {
                         uint64_t a = intr_msixcfg_addr(intr);
                         return locked([&] {
                             // The vector control goes last, after the address and data it
                             // releases. If either of those is refused, the old vector control
                             // stays.
                             const bool ok =
                                 pal_reg_wr64(a, msg_addr) == sdk::lib::PAL_RET_OK &&
                                 pal_reg_wr32(a + 8, msg_data) == sdk::lib::PAL_RET_OK &&
                                 pal_reg_wr32(a + 12, vector_ctrl) == sdk::lib::PAL_RET_OK;
                             fire(intr);    // an entry unmasked lets a pending message out
                             return ok;
                         });
                     });
}

int
intr_pba_clear (uint32_t intr)
{
    // Drops a pending interrupt without sending it. The outstanding credits stay as they are,
    // since pending_set touches only the assert word and the pending-array bit.
    return on_interrupt("intr_pba_clear", intr, "",
                        [&] { return locked([&] { return pending_set(intr, false); }); });
}

int
intr_state_get (uint32_t intr, intr_state_t *state)
{
    return on_interrupt("intr_state_get", intr, "", [&] {
        if (state == nullptr) {
            return false;
        }
        *state = {};
        // Read once, so that the LIF, the port and the local and legacy flags below all describe
        // the same configuration word.
        uint32_t fw = pal_reg_rd32(intr_fwcfg_addr(intr));
        state->coal_init = rd_drvcfg(intr, INTR_DRVCFG_COAL_INIT);
        state->int_credits = rd_drvcfg(intr, INTR_DRVCFG_CREDITS);
        state->lif = static_cast<uint16_t>(fw & INTR_FWCFG_LIF_MASK);
        state->port = static_cast<uint8_t>((fw >> INTR_FWCFG_PORT_SHIFT) & INTR_FWCFG_PORT_MASK);
        state->flags = static_cast<uint8_t>(
            (pending(intr) ? INTR_STATE_PENDING : 0) |
            (rd_drvcfg(intr, INTR_DRVCFG_MASK_ON_ASSERT) ? INTR_STATE_MASK_ON_ASSERT : 0) |
            (fw & INTR_FWCFG_LOCAL ? INTR_STATE_LOCAL : 0) |
            (rd_drvcfg(intr, INTR_DRVCFG_MASK) ? INTR_STATE_MASKED : 0) |
            (fw & INTR_FWCFG_LEGACY ? INTR_STATE_LEGACY : 0));
        return true;
    });
}
