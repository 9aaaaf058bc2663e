// The arithmetic behind the carry-less multiply paths of the flow CRC, the
// same on every processor: 16-byte blocks are folded onto each other with
// powers of x modulo the generator P, and a Barrett reduction leaves the
// CRC. The constants are worked out at compile time.
#pragma once

#include "flow_crc32_paths.hpp"

namespace sdk::table::flow_crc32_fold {

constexpr uint64_t POLY = FLOW_CRC32_POLY;

// x^n mod P.
constexpr uint64_t
xpow_mod (uint32_t n)
{
    uint64_t r = 1;
    for (uint32_t i = 0; i < n; i++) {
        r <<= 1;
        if (r & (1ull << 32)) {
            r ^= POLY;
        }
    }
    return r;
}

// floor(x^64 / P), 33 bits.
constexpr uint64_t
barrett_mu (void)
{
    unsigned __int128 num = (unsigned __int128)1 << 64;
    uint64_t q = 0;
    for (int bit = 64; bit >= 32; bit--) {
        if ((num >> bit) & 1) {
            num ^= (unsigned __int128)POLY << (bit - 32);
            q |= 1ull << (bit - 32);
        }
    }
    return q;
}

// A 128-bit state X stands for the message so far modulo P; moving it d
// bits on is H * x^(d+64) + L * x^d, so each fold takes the pair
// (x^d mod P, x^(d+64) mod P).
struct fold_s {
    uint64_t lo;
    uint64_t hi;
};

constexpr fold_s
fold_by (uint32_t d)
{
    return {xpow_mod(d), xpow_mod(d + 64)};
}

constexpr fold_s FOLD_128 = fold_by(128);
constexpr fold_s FOLD_256 = fold_by(256);
constexpr fold_s FOLD_384 = fold_by(384);
constexpr fold_s FOLD_512 = fold_by(512);
constexpr uint64_t X64 = xpow_mod(64);
constexpr uint64_t MU = barrett_mu();

// The pair that moves the block `blocks` 16-byte blocks before the end of
// the message onto the CRC itself (its own x^32 included): the products
// stay below x^96 and keep the CRC's residue. The last step, V mod P of
// such a V, splits V = Vh x^64 + Vl with Vh below x^32, so
// Z = Vh (x^64 mod P) + Vl is below x^64, and the Barrett reduction
// Z + floor(floor(Z / x^32) * mu / x^32) * P leaves the remainder.
constexpr fold_s
to_crc (uint32_t blocks)
{
    return fold_by(128 * blocks + 32);
}

// The bytes past the `done` that the folding took, in either reading order,
// go through the tables; keys of whole blocks, the common case, skip them.
struct forward_rest_s {
    static uint32_t rest(uint32_t crc, const uint8_t *p, size_t len, size_t done)
    {
        return done == len ? crc : flow_crc32_slice8(crc, p + done, len - done);
    }
};
struct reversed_rest_s {
    static uint32_t rest(uint32_t crc, const uint8_t *p, size_t len, size_t done)
    {
        return done == len ? crc : flow_crc32_slice8_reversed(crc, p, len - done);
    }
};

}    // namespace sdk::table::flow_crc32_fold
