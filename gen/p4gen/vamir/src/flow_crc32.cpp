// Two ways to the same CRC: slice-by-8 tables everywhere, and on x86
// processors with carry-less multiply, folding 16-byte blocks and a
// Barrett reduction, several times faster on the flow table's 128 bytes.
#include "ftl/flow_crc32.hpp"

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

#if defined(__x86_64__)

// The instructions the folding path needs; checked at run time.
#define CLMUL_TARGET [[gnu::target("pclmul,ssse3,sse4.1")]]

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
constexpr uint64_t X96 = xpow_mod(96);
constexpr uint64_t X64 = xpow_mod(64);
constexpr uint64_t MU = barrett_mu();

CLMUL_TARGET inline __m128i
load_block (const uint8_t *p)
{
    // Byte 0 holds the highest coefficients: make it the top of the register.
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), reverse);
}

CLMUL_TARGET inline __m128i
fold (__m128i x, fold_s k)
{
    __m128i kk = _mm_set_epi64x(int64_t(k.hi), int64_t(k.lo));
    return _mm_xor_si128(_mm_clmulepi64_si128(x, kk, 0x00), _mm_clmulepi64_si128(x, kk, 0x11));
}

CLMUL_TARGET inline uint64_t
clmul (uint64_t a, uint64_t b)
{
    return uint64_t(_mm_cvtsi128_si64(
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(int64_t(a)), _mm_cvtsi64_si128(int64_t(b)), 0)));
}

// (X * x^32) mod P of a state X.
CLMUL_TARGET inline uint32_t
reduce (__m128i x)
{
    uint64_t h = uint64_t(_mm_extract_epi64(x, 1));
    uint64_t l = uint64_t(_mm_cvtsi128_si64(x));
    // H * x^96 + L * x^32, below x^96: Y = Yh * x^64 + Yl.
    __m128i y = _mm_clmulepi64_si128(_mm_cvtsi64_si128(int64_t(h)),
                                     _mm_cvtsi64_si128(int64_t(X96)), 0);
    y = _mm_xor_si128(y, _mm_set_epi64x(int64_t(l >> 32), int64_t(l << 32)));
    uint64_t yh = uint64_t(_mm_extract_epi64(y, 1));
    uint64_t z = clmul(yh, X64) ^ uint64_t(_mm_cvtsi128_si64(y));
    uint64_t q = clmul(z >> 32, MU) >> 32;
    return uint32_t(z ^ clmul(q, POLY));
}

CLMUL_TARGET uint32_t
crc_clmul (const uint8_t *p, size_t len)
{
    size_t blocks = len / 16;
    __m128i x;
    if (blocks >= 4) {
        __m128i x0 = load_block(p), x1 = load_block(p + 16), x2 = load_block(p + 32),
                x3 = load_block(p + 48);
        size_t b = 4;
        for (; b + 4 <= blocks; b += 4) {
            const uint8_t *q = p + 16 * b;
            x0 = _mm_xor_si128(fold(x0, FOLD_512), load_block(q));
            x1 = _mm_xor_si128(fold(x1, FOLD_512), load_block(q + 16));
            x2 = _mm_xor_si128(fold(x2, FOLD_512), load_block(q + 32));
            x3 = _mm_xor_si128(fold(x3, FOLD_512), load_block(q + 48));
        }
        x = _mm_xor_si128(_mm_xor_si128(fold(x0, FOLD_384), fold(x1, FOLD_256)),
                          _mm_xor_si128(fold(x2, FOLD_128), x3));
        for (; b < blocks; b++) {
            x = _mm_xor_si128(fold(x, FOLD_128), load_block(p + 16 * b));
        }
    } else {
        x = load_block(p);
        for (size_t b = 1; b < blocks; b++) {
            x = _mm_xor_si128(fold(x, FOLD_128), load_block(p + 16 * b));
        }
    }
    // The CRC register carries on over the last bytes.
    return crc_slice8(reduce(x), p + 16 * blocks, len % 16);
}

bool
have_clmul (void)
{
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3") &&
                            __builtin_cpu_supports("sse4.1");
    return yes;
}

#endif

}    // namespace

uint32_t
flow_crc32_table (const uint8_t *data, size_t len)
{
    return crc_slice8(0, data, len);
}

uint32_t
flow_crc32 (const uint8_t *data, size_t len)
{
#if defined(__x86_64__)
    if (len >= 16 && have_clmul()) {
        return crc_clmul(data, len);
    }
#endif
    return crc_slice8(0, data, len);
}

}    // namespace sdk::table
