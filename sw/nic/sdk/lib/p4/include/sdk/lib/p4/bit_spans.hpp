// Reads and merges of a few bits of a bit string, each touching only the
// bytes the bits span: the table codecs and the bit-copy helpers move
// fields with them, up to 32 bits at a time.
#pragma once

#include <cstdint>

namespace p4bits {

// The most bits one read or merge moves.
constexpr uint32_t CHUNK_BITS = 32;

constexpr uint64_t
low_mask (uint32_t n)
{
    return (uint64_t(1) << n) - 1;
}

// Bits [pos, pos + n) of a little-endian bit string (bit 0 the lowest bit
// of byte 0), n at most CHUNK_BITS.
inline uint64_t
le_read (const uint8_t *buf, uint32_t pos, uint32_t n)
{
    const uint8_t *s = buf + pos / 8;
    uint32_t span = (pos % 8 + n + 7) / 8;
    uint64_t v = 0;
    for (uint32_t b = 0; b < span; b++) {
        v |= uint64_t(s[b]) << (8 * b);
    }
    return (v >> (pos % 8)) & low_mask(n);
}

// Bits [pos, pos + n) of a big-endian bit string (bit 0 the highest bit of
// byte 0), n at most CHUNK_BITS.
inline uint64_t
be_read (const uint8_t *buf, uint32_t pos, uint32_t n)
{
    const uint8_t *s = buf + pos / 8;
    uint32_t span = (pos % 8 + n + 7) / 8;
    uint64_t v = 0;
    for (uint32_t b = 0; b < span; b++) {
        v = v << 8 | s[b];
    }
    return (v >> (8 * span - pos % 8 - n)) & low_mask(n);
}

// Puts v, n bits (n at most CHUNK_BITS, none above them set), at bits
// [pos, pos + n) of a big-endian bit string: ORed into what is there, or
// replacing it.
template <bool REPLACE>
inline void
be_merge (uint8_t *buf, uint32_t pos, uint32_t n, uint64_t v)
{
    uint8_t *d = buf + pos / 8;
    uint32_t span = (pos % 8 + n + 7) / 8;
    uint32_t low = 8 * span - pos % 8 - n;    // bits below the field in its last byte
    uint64_t mask = low_mask(n) << low;
    v <<= low;
    for (uint32_t b = 0; b < span; b++) {
        uint32_t shift = 8 * (span - 1 - b);
        if constexpr (REPLACE) {
            d[b] = uint8_t((d[b] & ~uint8_t(mask >> shift)) | uint8_t(v >> shift));
        } else {
            d[b] |= uint8_t(v >> shift);
        }
    }
}

}    // namespace p4bits
