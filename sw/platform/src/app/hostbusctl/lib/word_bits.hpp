// Fields of the chip's wide records, read as 32-bit words lowest first
// (bit 0 is the lowest bit of word 0).
#pragma once

#include <cstdint>

namespace hostbusctl {

// `width` (at most 64) bits from bit `lo` on.
inline uint64_t
word_bits (const uint32_t *words, unsigned lo, unsigned width)
{
    uint64_t value = 0;
    for (unsigned i = 0; i < width; i++) {
        const unsigned bit = lo + i;
        value |= uint64_t((words[bit / 32] >> (bit % 32)) & 1) << i;
    }
    return value;
}

}    // namespace hostbusctl
