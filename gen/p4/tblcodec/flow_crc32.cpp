// Two ways to the same CRC: slice-by-8 tables everywhere, and on x86
// processors with carry-less multiply, folding 16-byte blocks (two or four
// at once where the vector width allows) and a Barrett reduction, several
// times faster on the flow table's 128 bytes.
// Either also runs over a buffer from its last byte to its first, which
// spares the flow table the swizzle of an entry before hashing it.
#include "ftl/flow_crc32.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sdk::table {

namespace {

constexpr uint64_t POLY = 0x104C11DB7ull;    // with its x^32 term

using slice_tables = std::array<std::array<uint32_t, 256>, 8>;

// Table k advances a byte followed by k zero bytes.
constexpr slice_tables
make_tables (void)
{
    slice_tables t{};
    for (uint32_t b = 0; b < 256; b++) {
        uint32_t crc = b << 24;
        for (int i = 0; i < 8; i++) {
            crc = (crc << 1) ^ ((crc & 0x80000000u) ? uint32_t(POLY) : 0);
        }
        t[0][b] = crc;
    }
    for (int k = 1; k < 8; k++) {
        for (uint32_t b = 0; b < 256; b++) {
            t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
        }
    }
    return t;
}

constexpr slice_tables TABLES = make_tables();

uint32_t
crc_slice8 (uint32_t crc, const uint8_t *p, size_t len)
{
    for (; len >= 8; p += 8, len -= 8) {
        uint32_t hi = crc ^ (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                             uint32_t(p[2]) << 8 | p[3]);
        crc = TABLES[7][hi >> 24] ^ TABLES[6][(hi >> 16) & 0xFF] ^
              TABLES[5][(hi >> 8) & 0xFF] ^ TABLES[4][hi & 0xFF] ^ TABLES[3][p[4]] ^
              TABLES[2][p[5]] ^ TABLES[1][p[6]] ^ TABLES[0][p[7]];
    }
    for (; len; p++, len--) {
        crc = (crc << 8) ^ TABLES[0][(crc >> 24) ^ *p];
    }
    return crc;
}

// The bytes from p[len - 1] down to p[0].
uint32_t
crc_slice8_reversed (uint32_t crc, const uint8_t *p, size_t len)
{
    uint8_t chunk[64];
    while (len) {
        size_t n = std::min(len, sizeof(chunk));
        std::reverse_copy(p + len - n, p + len, chunk);
        crc = crc_slice8(crc, chunk, n);
        len -= n;
    }
    return crc;
}

#if defined(__x86_64__)

// The instructions the folding path needs; checked at run time.
#define CLMUL_TARGET [[gnu::target("pclmul,ssse3,sse4.1")]]
#define VCLMUL_TARGET [[gnu::target("pclmul,ssse3,sse4.1,avx2,vpclmulqdq")]]
#define ZCLMUL_TARGET [[gnu::target("pclmul,ssse3,sse4.1,avx2,avx512f,avx512bw,vpclmulqdq")]]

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
constexpr uint64_t X96 = xpow_mod(96);
constexpr uint64_t MU = barrett_mu();

// The pair that moves the block `blocks` 16-byte blocks before the end of
// the message onto the CRC itself (its own x^32 included): the products
// stay below x^96 and keep the CRC's residue.
constexpr fold_s
to_crc (uint32_t blocks)
{
    return fold_by(128 * blocks + 32);
}

CLMUL_TARGET inline __m128i
fold (__m128i x, fold_s k)
{
    __m128i kk = _mm_set_epi64x(int64_t(k.hi), int64_t(k.lo));
    return _mm_xor_si128(_mm_clmulepi64_si128(x, kk, 0x00), _mm_clmulepi64_si128(x, kk, 0x11));
}

// V mod P of a V below x^96: V = Vh x^64 + Vl with Vh below x^32, so
// Z = Vh (x^64 mod P) + Vl is below x^64, and a Barrett reduction,
// Z + floor(floor(Z / x^32) * mu / x^32) * P, leaves the remainder.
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
#endif

struct forward_s {
    // The bytes after the first done.
    static uint32_t tail(uint32_t crc, const uint8_t *p, size_t len, size_t done)
    {
        return crc_slice8(crc, p + done, len - done);
    }
#if defined(__x86_64__)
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
#endif
};
struct reversed_s {
    static uint32_t tail(uint32_t crc, const uint8_t *p, size_t len, size_t done)
    {
        return crc_slice8_reversed(crc, p, len - done);
    }
#if defined(__x86_64__)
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
#endif
};

#if defined(__x86_64__)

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

bool
have_clmul (void)
{
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
                            __builtin_cpu_supports("sse4.1");
    return yes;
}

bool
have_vclmul (void)
{
    static const bool yes = have_clmul() && __builtin_cpu_supports("avx2") &&
                            __builtin_cpu_supports("vpclmulqdq");
    return yes;
}

bool
have_zclmul (void)
{
    static const bool yes = have_vclmul() && __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw");
    return yes;
}

#endif

// The widest path the processor has for the leading blocks, then tables.
template <typename ORDER>
uint32_t
crc_fastest (const uint8_t *data, size_t len)
{
#if defined(__x86_64__)
    // Keys of whole blocks, the common case, need no table step after.
    if (len >= 64 && (have_zclmul() || have_vclmul())) {
        size_t done = len & ~size_t(63);
        uint32_t crc = have_zclmul() ? crc_zclmul<ORDER>(data, len) : crc_vclmul<ORDER>(data, len);
        return done == len ? crc : ORDER::tail(crc, data, len, done);
    }
    if (len >= 16 && have_clmul()) {
        size_t done = len & ~size_t(15);
        uint32_t crc = crc_clmul<ORDER>(data, len);
        return done == len ? crc : ORDER::tail(crc, data, len, done);
    }
#endif
    return ORDER::tail(0, data, len, 0);
}

}    // namespace

uint32_t
flow_crc32_table (const uint8_t *data, size_t len)
{
    return crc_slice8(0, data, len);
}

uint32_t
flow_crc32 (const uint8_t *data, size_t len)
{
    return crc_fastest<forward_s>(data, len);
}

uint32_t
flow_crc32_reversed (const uint8_t *data, size_t len)
{
    return crc_fastest<reversed_s>(data, len);
}

}    // namespace sdk::table
