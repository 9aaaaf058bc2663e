// LIF_SETPHC: the host clock's parameters for hardware time stamps, the
// multiplier normalised to a shift of 31.
#include "common/cmd_fields.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "sdk/asic/asic.hpp"

namespace {

constexpr uint32_t MAX_SHIFT = 63;
// The largest value that fits in 48 bits.
constexpr uint64_t MAX_TICK = 0xFFFFFFFFFFFFull;
constexpr uint32_t NORMAL_SHIFT = 31;
constexpr uint32_t PHC_BLOCK_SIZE = 32;

}    // namespace

// The multiplier for a shift of 31; a larger shift divides it, rounding
// half up.
uint64_t
phc_normalized_mult (uint32_t mult, uint32_t shift)
{
    // The widening comes before the shift: even at shift 0, a 32-bit multiplier moved up by 31
    // fits in 64 bits. For example, mult 5 with shift 30 gives 10.
    if (shift < NORMAL_SHIFT) {
        return uint64_t(mult) << (NORMAL_SHIFT - shift);
    }
    if (shift == NORMAL_SHIFT) {
        return mult;
    }
    // The shift is at least 32 here, so the subtraction cannot wrap. One extra bit is kept, then 1
    // is added and the bit dropped, which rounds. At shift 33 the divisor is 4: mult 6 gives 3, 4,
    // then 2 (from 1.5), and mult 5 gives 2, 3, then 1 (from 1.25).
    return ((uint64_t(mult) >> (shift - 32)) + 1) >> 1;
}

// All parameters are checked before the block is touched, so a refused command leaves the old
// clock values in place.
status_code_t
EthLif::_CmdSetPHC (void *cmd, void *, void *, void *)
{
    const char *op = opcode_to_str(static_cast<vorta_dev_cmd *>(cmd)->opcode);
    const uint64_t tick = rec_get<uint64_t>(cmd, 8);
    uint64_t nsec = rec_get<uint64_t>(cmd, 16);
    const uint64_t frac = rec_get<uint64_t>(cmd, 24);
    const uint32_t mult = rec_get<uint32_t>(cmd, 32);
    const uint32_t shift = rec_get<uint32_t>(cmd, 36);
    NIC_LOG_TRACE("{}: {}: mult {} shift {} tick {:#x} nsec {:#x} frac {:#x}", Name(), op, mult,
                  shift, tick, nsec, frac);
    if (!IsLifInitialized()) {
        NIC_LOG_ERR("{}: {} Lif is not initialized", Name(), op);
        return VORTA_RC_ERROR;
    }
    if (shift > MAX_SHIFT) {
        NIC_LOG_ERR("{}: {} shift {} greater than 63", Name(), op, shift);
        return VORTA_RC_EINVAL;
    }
    if (tick > MAX_TICK) {
        NIC_LOG_ERR("{}: {} tick {:#x} greater than {:#x}", Name(), op, tick, MAX_TICK);
        return VORTA_RC_EINVAL;
    }
    // Relies on the shift check above, as shifting a 64-bit value by 64 is undefined. With shift 0
    // the limit is 0, so no fraction is allowed.
    const uint64_t frac_max = (1ull << shift) - 1;
    if (frac > frac_max) {
        NIC_LOG_ERR("{}: {} frac {:#x} greater than {:#x}", Name(), op, frac, frac_max);
        return VORTA_RC_EINVAL;
    }

    // The top bit of the fraction says whether it is at least half a nanosecond: at shift 4, frac
    // 8 adds 1 and frac 7 adds 0. Shift 0 has no fraction and is kept apart, because shift - 1
    // would wrap.
    const uint64_t round = shift ? frac >> (shift - 1) : 0;
    nsec += round;
    NIC_LOG_TRACE("{}: rounded nsec {:#x} (+{})", Name(), nsec, round);
    const uint64_t norm = phc_normalized_mult(mult, shift);
    NIC_LOG_TRACE("{}: normalized multiplier {:#x}", Name(), norm);

    // A LIF without a time stamp block accepts the command and writes nothing.
    if (lif_hwstamp_addr != 0) {
        uint8_t block[PHC_BLOCK_SIZE];
        // The block is read first because bytes 16 to 23 are not set here and must go back as they
        // were.
        sdk::asic::asic_mem_read(lif_hwstamp_addr, block, sizeof(block));
        rec_put<uint64_t>(block, 0, nsec);
        rec_put<uint64_t>(block, 8, tick);
        rec_put<uint64_t>(block, 24, norm);
        sdk::asic::asic_mem_write(lif_hwstamp_addr, block, sizeof(block));
    }
    return VORTA_RC_SUCCESS;
}
