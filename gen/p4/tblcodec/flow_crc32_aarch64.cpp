// The flow CRC on AArch64 processors with the polynomial multiply (PMULL,
// part of the cryptographic extension): 16-byte blocks folded four at a
// time and a Barrett reduction. Processors without it take the tables.
// Empty when built for another architecture.
#if defined(__aarch64__)

#include <arm_neon.h>
#include <sys/auxv.h>

#include <bit>

#include "flow_crc32_fold.hpp"
#include "flow_crc32_paths.hpp"

namespace sdk::table {

namespace {

using namespace flow_crc32_fold;

// The loads below take the register's lane 0 from the lower address.
static_assert(std::endian::native == std::endian::little);

// The instructions the path needs; checked at run time.
#define PMULL_TARGET [[gnu::target("+crypto")]]

PMULL_TARGET inline uint64x2_t
clmul (uint64_t a, uint64_t b)
{
    return vreinterpretq_u64_p128(vmull_p64(a, b));
}

PMULL_TARGET inline uint64x2_t
fold (uint64x2_t x, fold_s k)
{
    const poly64x2_t kk = {k.lo, k.hi};
    return veorq_u64(clmul(vgetq_lane_u64(x, 0), k.lo),
                     vreinterpretq_u64_p128(vmull_high_p64(vreinterpretq_p64_u64(x), kk)));
}

// V mod P of a V below x^96 (see to_crc).
PMULL_TARGET inline uint32_t
finish (uint64x2_t v)
{
    uint64_t z = vgetq_lane_u64(clmul(vgetq_lane_u64(v, 1), X64), 0) ^ vgetq_lane_u64(v, 0);
    uint64_t q = vgetq_lane_u64(clmul(z >> 32, MU), 0) >> 32;
    return uint32_t(z ^ vgetq_lane_u64(clmul(q, POLY), 0));
}

// Blocks in the order the CRC takes them, the first block's byte 0 holding
// the highest coefficients at the top of the register. Read backwards, a
// plain load at the end already has that order.
struct forward_s : forward_rest_s {
    static uint64x2_t load(const uint8_t *p, size_t, size_t b)
    {
        uint8x16_t x = vrev64q_u8(vld1q_u8(p + 16 * b));
        return vreinterpretq_u64_u8(vextq_u8(x, x, 8));
    }
};
struct reversed_s : reversed_rest_s {
    static uint64x2_t load(const uint8_t *p, size_t len, size_t b)
    {
        return vreinterpretq_u64_u8(vld1q_u8(p + len - 16 * (b + 1)));
    }
};

// The leading 16-byte blocks, at least one; four accumulators keep four
// multiplies in flight.
template <typename ORDER>
PMULL_TARGET uint32_t
crc_pmull (const uint8_t *p, size_t len)
{
    size_t blocks = len / 16;
    uint64x2_t x;
    if (blocks >= 4) {
        uint64x2_t x0 = ORDER::load(p, len, 0), x1 = ORDER::load(p, len, 1),
                   x2 = ORDER::load(p, len, 2), x3 = ORDER::load(p, len, 3);
        size_t b = 4;
        for (; b + 4 <= blocks; b += 4) {
            x0 = veorq_u64(fold(x0, FOLD_512), ORDER::load(p, len, b));
            x1 = veorq_u64(fold(x1, FOLD_512), ORDER::load(p, len, b + 1));
            x2 = veorq_u64(fold(x2, FOLD_512), ORDER::load(p, len, b + 2));
            x3 = veorq_u64(fold(x3, FOLD_512), ORDER::load(p, len, b + 3));
        }
        x = veorq_u64(veorq_u64(fold(x0, FOLD_384), fold(x1, FOLD_256)),
                      veorq_u64(fold(x2, FOLD_128), x3));
        for (; b < blocks; b++) {
            x = veorq_u64(fold(x, FOLD_128), ORDER::load(p, len, b));
        }
    } else {
        x = ORDER::load(p, len, 0);
        for (size_t b = 1; b < blocks; b++) {
            x = veorq_u64(fold(x, FOLD_128), ORDER::load(p, len, b));
        }
    }
    return finish(fold(x, to_crc(0)));
}

template <typename ORDER>
PMULL_TARGET uint32_t
path_pmull (const uint8_t *p, size_t len)
{
    if (len < 16) {
        return ORDER::rest(0, p, len, 0);
    }
    return ORDER::rest(crc_pmull<ORDER>(p, len), p, len, len & ~size_t(15));
}

bool
have_pmull (void)
{
    return getauxval(AT_HWCAP) & HWCAP_PMULL;
}

}    // namespace

const flow_crc32_path_s FLOW_CRC32_PMULL = {
    "pmull", have_pmull, path_pmull<forward_s>, path_pmull<reversed_s>};

}    // namespace sdk::table

#endif
