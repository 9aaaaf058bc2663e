// The flow CRC on x86-64 processors with carry-less multiply: 16-byte
// blocks folded (two or four at once where the vector width allows) and a
// Barrett reduction, several times faster than the tables on the flow
// table's 128 bytes. Empty when built for another architecture.
#if defined(__x86_64__)

#include <immintrin.h>

#include "flow_crc32_fold.hpp"
#include "flow_crc32_paths.hpp"

namespace sdk::table {

namespace {

using namespace flow_crc32_fold;

// The instructions each path needs; checked at run time.
#define CLMUL_TARGET [[gnu::target("pclmul,ssse3,sse4.1")]]
#define VCLMUL_TARGET [[gnu::target("pclmul,ssse3,sse4.1,avx2,vpclmulqdq")]]
#define ZCLMUL_TARGET [[gnu::target("pclmul,ssse3,sse4.1,avx2,avx512f,avx512bw,vpclmulqdq")]]

CLMUL_TARGET inline __m128i
fold (__m128i x, fold_s k)
{
    __m128i kk = _mm_set_epi64x(int64_t(k.hi), int64_t(k.lo));
    return _mm_xor_si128(_mm_clmulepi64_si128(x, kk, 0x00), _mm_clmulepi64_si128(x, kk, 0x11));
}

// V mod P of a V below x^96 (see to_crc).
CLMUL_TARGET inline uint32_t
finish (__m128i v)
{
    const __m128i mu_poly = _mm_set_epi64x(int64_t(POLY), int64_t(MU));
    __m128i z = _mm_xor_si128(_mm_clmulepi64_si128(v, _mm_cvtsi64_si128(int64_t(X64)), 0x01),
                              _mm_move_epi64(v));
    __m128i q = _mm_srli_epi64(_mm_clmulepi64_si128(_mm_srli_epi64(z, 32), mu_poly, 0x00), 32);
    return uint32_t(_mm_cvtsi128_si32(_mm_xor_si128(z, _mm_clmulepi64_si128(q, mu_poly, 0x10))));
}

// How a message is read: blocks in the order the CRC takes them, the first
// block's byte 0 holding the highest coefficients at the top of the
// register. Read backwards, a plain load at the end already has that
// order. A 32-byte load holds two blocks, first in the low lane forwards
// and in the high lane backwards; LANE_OF_FIRST says which. A 64-byte load
// holds four, in lane order forwards and in reverse lane order backwards.
struct forward_s : forward_rest_s {
    static constexpr int LANE_OF_FIRST = 0;
    CLMUL_TARGET static __m128i load(const uint8_t *p, size_t, size_t b)
    {
        const __m128i reverse =
            _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        return _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * b)), reverse);
    }
    VCLMUL_TARGET static __m256i load2(const uint8_t *p, size_t, size_t c)
    {
        const __m256i reverse = _mm256_setr_epi8(
            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        return _mm256_shuffle_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32 * c)), reverse);
    }
    ZCLMUL_TARGET static __m512i load4(const uint8_t *p, size_t, size_t c)
    {
        static constexpr uint8_t REVERSE[64] = {
            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
            15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        return _mm512_shuffle_epi8(_mm512_loadu_si512(p + 64 * c), _mm512_loadu_si512(REVERSE));
    }
};
struct reversed_s : reversed_rest_s {
    static constexpr int LANE_OF_FIRST = 1;
    CLMUL_TARGET static __m128i load(const uint8_t *p, size_t len, size_t b)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + len - 16 * (b + 1)));
    }
    VCLMUL_TARGET static __m256i load2(const uint8_t *p, size_t len, size_t c)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + len - 32 * (c + 1)));
    }
    ZCLMUL_TARGET static __m512i load4(const uint8_t *p, size_t len, size_t c)
    {
        return _mm512_loadu_si512(p + len - 64 * (c + 1));
    }
};

// The leading 16-byte blocks, at least one.
template <typename ORDER>
CLMUL_TARGET uint32_t
crc_clmul (const uint8_t *p, size_t len)
{
    size_t blocks = len / 16;
    __m128i x;
    if (blocks >= 4) {
        __m128i x0 = ORDER::load(p, len, 0), x1 = ORDER::load(p, len, 1),
                x2 = ORDER::load(p, len, 2), x3 = ORDER::load(p, len, 3);
        size_t b = 4;
        for (; b + 4 <= blocks; b += 4) {
            x0 = _mm_xor_si128(fold(x0, FOLD_512), ORDER::load(p, len, b));
            x1 = _mm_xor_si128(fold(x1, FOLD_512), ORDER::load(p, len, b + 1));
            x2 = _mm_xor_si128(fold(x2, FOLD_512), ORDER::load(p, len, b + 2));
            x3 = _mm_xor_si128(fold(x3, FOLD_512), ORDER::load(p, len, b + 3));
        }
        x = _mm_xor_si128(_mm_xor_si128(fold(x0, FOLD_384), fold(x1, FOLD_256)),
                          _mm_xor_si128(fold(x2, FOLD_128), x3));
        for (; b < blocks; b++) {
            x = _mm_xor_si128(fold(x, FOLD_128), ORDER::load(p, len, b));
        }
    } else {
        x = ORDER::load(p, len, 0);
        for (size_t b = 1; b < blocks; b++) {
            x = _mm_xor_si128(fold(x, FOLD_128), ORDER::load(p, len, b));
        }
    }
    return finish(fold(x, to_crc(0)));
}

VCLMUL_TARGET inline __m256i
fold2 (__m256i x, fold_s low_lane, fold_s high_lane)
{
    __m256i k = _mm256_set_epi64x(int64_t(high_lane.hi), int64_t(high_lane.lo),
                                  int64_t(low_lane.hi), int64_t(low_lane.lo));
    return _mm256_xor_si256(_mm256_clmulepi64_epi128(x, k, 0x00),
                            _mm256_clmulepi64_epi128(x, k, 0x11));
}

// The leading 64-byte chunks, at least one: two accumulators of two blocks
// each, folded 512 bits on per chunk, then each block straight onto the CRC.
template <typename ORDER>
VCLMUL_TARGET uint32_t
crc_vclmul (const uint8_t *p, size_t len)
{
    __m256i a = ORDER::load2(p, len, 0), b = ORDER::load2(p, len, 1);
    for (size_t c = 2; c < len / 64 * 2; c += 2) {
        a = _mm256_xor_si256(fold2(a, FOLD_512, FOLD_512), ORDER::load2(p, len, c));
        b = _mm256_xor_si256(fold2(b, FOLD_512, FOLD_512), ORDER::load2(p, len, c + 1));
    }
    // Block offsets from the end: 3 and 2 in a, 1 and 0 in b.
    constexpr bool first_low = ORDER::LANE_OF_FIRST == 0;
    __m256i v = _mm256_xor_si256(
        fold2(a, to_crc(first_low ? 3 : 2), to_crc(first_low ? 2 : 3)),
        fold2(b, to_crc(first_low ? 1 : 0), to_crc(first_low ? 0 : 1)));
    return finish(_mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
}

ZCLMUL_TARGET inline __m512i
fold4 (__m512i x, const fold_s (&lane)[4])
{
    __m512i k = _mm512_set_epi64(int64_t(lane[3].hi), int64_t(lane[3].lo), int64_t(lane[2].hi),
                                 int64_t(lane[2].lo), int64_t(lane[1].hi), int64_t(lane[1].lo),
                                 int64_t(lane[0].hi), int64_t(lane[0].lo));
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(x, k, 0x00),
                            _mm512_clmulepi64_epi128(x, k, 0x11));
}

// The leading 64-byte chunks, at least one, in one register of four
// blocks folded 512 bits on per chunk, then each block onto the CRC.
template <typename ORDER>
ZCLMUL_TARGET uint32_t
crc_zclmul (const uint8_t *p, size_t len)
{
    constexpr fold_s on[4] = {FOLD_512, FOLD_512, FOLD_512, FOLD_512};
    __m512i x = ORDER::load4(p, len, 0);
    for (size_t c = 1; c < len / 64; c++) {
        x = _mm512_xor_si512(fold4(x, on), ORDER::load4(p, len, c));
    }
    // Lane by lane, the block's offset from the end.
    constexpr fold_s forwards[4] = {to_crc(3), to_crc(2), to_crc(1), to_crc(0)};
    constexpr fold_s backwards[4] = {to_crc(0), to_crc(1), to_crc(2), to_crc(3)};
    __m512i v = fold4(x, ORDER::LANE_OF_FIRST == 0 ? forwards : backwards);
    // The zero-masked extracts: the plain ones leave the compiler's headers
    // warning of an uninitialised operand.
    __m256i h = _mm256_xor_si256(_mm512_maskz_extracti64x4_epi64(0xFF, v, 0),
                                 _mm512_maskz_extracti64x4_epi64(0xFF, v, 1));
    return finish(_mm_xor_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1)));
}

// Each path whole: its widest folding over the leading blocks, narrower
// ones for a shorter message, the tables for the rest.
template <typename ORDER>
CLMUL_TARGET uint32_t
path_clmul (const uint8_t *p, size_t len)
{
    if (len < 16) {
        return ORDER::rest(0, p, len, 0);
    }
    return ORDER::rest(crc_clmul<ORDER>(p, len), p, len, len & ~size_t(15));
}

template <typename ORDER>
VCLMUL_TARGET uint32_t
path_vclmul (const uint8_t *p, size_t len)
{
    if (len < 64) {
        return path_clmul<ORDER>(p, len);
    }
    return ORDER::rest(crc_vclmul<ORDER>(p, len), p, len, len & ~size_t(63));
}

template <typename ORDER>
ZCLMUL_TARGET uint32_t
path_zclmul (const uint8_t *p, size_t len)
{
    if (len < 64) {
        return path_clmul<ORDER>(p, len);
    }
    return ORDER::rest(crc_zclmul<ORDER>(p, len), p, len, len & ~size_t(63));
}

bool
have_clmul (void)
{
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
           __builtin_cpu_supports("sse4.1");
}

bool
have_vclmul (void)
{
    return have_clmul() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("vpclmulqdq");
}

bool
have_zclmul (void)
{
    return have_vclmul() && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw");
}

}    // namespace

const flow_crc32_path_s FLOW_CRC32_VPCLMUL512 = {
    "vpclmulqdq512", have_zclmul, path_zclmul<forward_s>, path_zclmul<reversed_s>};
const flow_crc32_path_s FLOW_CRC32_VPCLMUL256 = {
    "vpclmulqdq256", have_vclmul, path_vclmul<forward_s>, path_vclmul<reversed_s>};
const flow_crc32_path_s FLOW_CRC32_PCLMUL = {
    "pclmulqdq", have_clmul, path_clmul<forward_s>, path_clmul<reversed_s>};

}    // namespace sdk::table

#endif
