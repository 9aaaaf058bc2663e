/*
 * Converts flow-aging timeouts between seconds and ticks of 2^FTL_AGE_TICK_SHIFT clock cycles,
 * rounding down both ways, and stores ticks in a record byte by byte.
 */
#include "rareva/ftl_age_ticks.hpp"

#include <algorithm>

uint32_t
ftl_age_secs_to_ticks (uint32_t secs, uint64_t clock_hz)
{
    // 16383 s of a clock below 2^40 Hz stays inside 64 bits.
    uint64_t cycles = uint64_t(std::min(secs, FTL_AGE_TMO_MAX_SECS)) * clock_hz;
    return uint32_t(cycles >> FTL_AGE_TICK_SHIFT);
}

uint32_t
ftl_age_ticks_to_secs (uint32_t ticks, uint64_t clock_hz)
{
    if (clock_hz == 0) {
        return 0;
    }
    return uint32_t((uint64_t(ticks) << FTL_AGE_TICK_SHIFT) / clock_hz);
}

// Writes the most significant byte first whatever the CPU's byte order: 0x01020304 becomes 01 02
// 03 04. The offset needs no alignment, but four bytes must be there.
void
ftl_age_ticks_store (uint8_t *rec, uint32_t offset, uint32_t ticks)
{
    for (uint32_t i = 0; i < 4; i++) {
        rec[offset + i] = uint8_t(ticks >> (24 - 8 * i));
    }
}

uint32_t
ftl_age_ticks_load (const uint8_t *rec, uint32_t offset)
{
    uint32_t ticks = 0;
    for (uint32_t i = 0; i < 4; i++) {
        ticks = (ticks << 8) | rec[offset + i];
    }
    return ticks;
}
