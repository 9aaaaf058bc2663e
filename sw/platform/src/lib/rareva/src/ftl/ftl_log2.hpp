// Powers of two of the flow-aging queues: counts, depths and burst sizes.
#pragma once

#include <cstdint>

inline bool
ftl_pow2 (uint64_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

// The smallest e with 2^e >= n; 0 for n <= 1.
inline uint32_t
ftl_log2_ceil (uint32_t n)
{
    uint32_t e = 0;
    while (e < 32 && (uint64_t(1) << e) < n) {
        e++;
    }
    return e;
}
