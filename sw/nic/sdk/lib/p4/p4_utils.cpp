/*
 * Packs keys, masks and action data into hardware table entries, bit by bit or in larger chunks.
 * The entry builders at the end place an optional action pc byte, the key and the data through the
 * copy helpers above them, and return the entry's length in bits, rounded up to 16. Big-endian
 * positions count from a byte's most significant bit, little-endian ones from its least. Several
 * copies only OR bits in, so their destination bits have to be zero beforehand; a copy with a null
 * source leaves the destination alone.
 */
#include "sdk/lib/p4/p4_utils.hpp"

#include <cstring>

#include "p4_assert.hpp"
#include "sdk/lib/p4/bit_spans.hpp"

namespace {

// Positions are computed in 32 bits: a start plus a count may pass 65535.

inline uint32_t
be_bit (const uint8_t *buf, uint32_t pos)
{
    return (buf[pos / 8] >> (7 - pos % 8)) & 1;
}

inline void
le_bit_put (uint8_t *buf, uint32_t idx, uint32_t bit)
{
    // Index 10 selects bit 2 of byte 1. The old bit is cleared first, so a zero overwrites a one.
    uint8_t m = static_cast<uint8_t>(1u << (idx % 8));
    buf[idx / 8] = static_cast<uint8_t>((buf[idx / 8] & ~m) | (bit ? m : 0));
}

// Copies whole bytes, four at a time while 32 bits remain, then two, then
// one; returns the number of bits (0 to 7) left for the caller.
uint32_t
copy_whole_bytes (uint8_t *dst, const uint8_t *src, uint32_t count, uint32_t *copied)
{
    // For 61 bits: 4 bytes, then the remaining 29 bits give 2 and 1 more, so 7 bytes are copied
    // and 5 bits returned.
    uint32_t n = (count / 32) * 4;
    uint32_t rest = count % 32;
    if (rest >= 16) {
        n += 2;
        rest -= 16;
    }
    if (rest >= 8) {
        n += 1;
        rest -= 8;
    }
    memcpy(dst, src, n);
    *copied = n;
    return rest;
}

inline uint32_t
round_up_16 (uint32_t bits)
{
    return (bits + 15) & ~15u;
}

}    // namespace

void
p4pd_utils_copy_single_bit (uint8_t *dst, uint16_t dst_bit, uint8_t *src, uint16_t src_bit,
                            uint16_t count)
{
    if (src == nullptr || count != 1) {
        return;
    }
    // Both pointers must already be at the byte concerned, since positions count only modulo 8. A
    // zero bit does not clear a one in dst.
    dst[0] |= static_cast<uint8_t>(((src[0] >> (src_bit % 8)) & 1) << (dst_bit % 8));
}

void
p4pd_utils_copy_into_hwentry (uint8_t *dst, uint16_t dst_start, uint8_t *src,
                              uint16_t src_start, uint16_t count)
{
    if (src == nullptr || count == 0 || count > 8) {
        return;
    }
    // Only dst is advanced by its start; src must already point at the byte that holds the field.
    uint8_t *target = dst + dst_start / 8;
    uint32_t shift = src_start % 8;
    // A full byte replaces the target instead of being ORed in. With src_start 3 the target is
    // src[-1] >> 4 in its low half and src[0] << 4 in its high half, so a start other than 0 needs
    // a readable byte before src.
    if (count == 8) {
        // A byte that straddles two source bytes: its top bits are the low
        // bits of src[-1].
        *target = src_start == 0
                      ? src[0]
                      : static_cast<uint8_t>((src[-1] >> (shift + 1)) | (src[0] << (7 - shift)));
        return;
    }
    // Here dst_start names the highest bit written: src_start 2, count 3 and dst_start 6 move bits
    // 4, 3, 2 to bits 6, 5, 4. Both positions wrap inside one byte.
    for (uint32_t i = 0; i < count; i++) {
        uint32_t from = (src_start + count - 1 - i) % 8;
        uint32_t to = (dst_start - i) & 7;
        *target |= static_cast<uint8_t>(((src[0] >> from) & 1) << to);
    }
}

// Up to 32 bits at once, the source's most significant first: each chunk
// is read from the bytes it spans and merged into the bytes it lands in,
// so that no byte outside either range is touched.
void
p4pd_utils_copy_le_src_to_be_dest (uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                   uint16_t src_start, uint16_t count)
{
    if (src == nullptr) {
        return;
    }
    for (uint32_t done = 0; done < count;) {
        uint32_t n = count - done < p4bits::CHUNK_BITS ? count - done : p4bits::CHUNK_BITS;
        // Of 40 bits, the upper 32 go to dst_start first, then the lowest 8 go 32 bits further on.
        uint32_t from = src_start + count - done - n, to = dst_start + done;
        p4bits::be_merge<true>(dst, to, n, p4bits::le_read(src, from, n));
        done += n;
    }
}

void
p4pd_utils_copy_be_adata_to_le_dest (uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                     uint16_t src_start, uint16_t count)
{
    if (src == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; i++) {
        // With count 4 and dst_start 3, source bits 0 to 3 go to indexes 6 down to 3, replacing
        // what was there.
        le_bit_put(dst, dst_start + count - 1u - i, be_bit(src, src_start + i));
    }
}

void
p4pd_utils_copy_be_src_to_le_dest (uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                   uint16_t src_start, uint16_t count)
{
    if (src == nullptr) {
        return;
    }
    for (uint32_t k = 0; k < count; k++) {
        // Later bytes lie below dst: with dst_start 0 and count 16, source bits 0 to 7 fill dst[0]
        // and 8 to 15 fill dst[-1], so the caller has to own the bytes before dst.
        uint8_t *target = dst - (dst_start + k) / 8;
        uint32_t bit = (dst_start + count - 1u - k) % 8;
        *target |= static_cast<uint8_t>(be_bit(src, src_start + k) << bit);
    }
}

void
p4pd_utils_copy_be_src_to_be_dest (uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                   uint16_t src_start, uint16_t count)
{
    if (src == nullptr || count == 0) {
        return;
    }
    uint32_t from = src_start, to = dst_start, bits = count;
    // With both starts on a byte boundary whole bytes go through memcpy, so the ranges must not
    // overlap, and only the last 0 to 7 bits reach the loop.
    if (dst_start % 8 == 0 && src_start % 8 == 0) {
        dst += dst_start / 8;
        src += src_start / 8;
        uint32_t copied;
        bits = copy_whole_bytes(dst, src, count, &copied);
        dst += copied;
        src += copied;
        from = to = 0;
    }
    // Thirty-two bits at a time: a chunk spans at most five bytes.
    for (uint32_t done = 0; done < bits;) {
        uint32_t n = bits - done < p4bits::CHUNK_BITS ? bits - done : p4bits::CHUNK_BITS;
        p4bits::be_merge<false>(dst, to + done, n, p4bits::be_read(src, from + done, n));
        done += n;
    }
}

void
p4pd_utils_copy_byte_aligned_src_and_dest (uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                           uint16_t src_start, uint16_t count)
{
    if (src == nullptr || count == 0) {
        return;
    }
    dst += dst_start / 8;
    src += src_start / 8;
    uint32_t copied;
    uint32_t rest = copy_whole_bytes(dst, src, count, &copied);
    if (rest) {
        // With 3 bits left the mask is 0xE0; the OR keeps the other bits of the byte.
        dst[copied] |= static_cast<uint8_t>(src[copied] & (0xFF << (8 - rest)));
    }
}

void
p4pd_utils_swizzle_bytes (uint8_t *buf, uint16_t len_bits)
{
    // The length is a signed 16-bit number: a negative one reverses nothing.
    int32_t bits = static_cast<int16_t>(len_bits);
    if (bits <= 0) {
        return;
    }
    // A length of 20 bits rounds to 32, so 4 bytes are reversed and the buffer must extend that
    // far.
    uint32_t nbytes = round_up_16(static_cast<uint32_t>(bits)) / 8;
    for (uint32_t i = 0; i < nbytes / 2; i++) {
        uint8_t b = buf[i];
        buf[i] = buf[nbytes - 1 - i];
        buf[nbytes - 1 - i] = b;
    }
}

uint32_t
p4pd_utils_p4table_entry_prepare (uint8_t *hwentry, uint8_t action_pc, uint8_t *hwkey,
                                  uint16_t keylen, uint8_t *packed_actiondata,
                                  uint16_t actiondata_len)
{
    uint32_t key_start = 0;
    if (action_pc != 0xff) {
        hwentry[0] = action_pc;
        key_start = 8;
    }
    uint32_t data_start = key_start + keylen;
    p4pd_utils_copy_byte_aligned_src_and_dest(hwentry, static_cast<uint16_t>(key_start), hwkey,
                                              0, keylen);
    p4pd_utils_copy_be_src_to_be_dest(hwentry, static_cast<uint16_t>(data_start),
                                      packed_actiondata, 0, actiondata_len);
    // With a pc, a 20-bit key and 30 bits of data, the data starts at bit 28 and the total of 58
    // is returned as 64. A null key or data still counts.
    return round_up_16(data_start + actiondata_len);
}

uint32_t
p4pd_utils_hash_table_entry_prepare (uint8_t *hwentry, uint8_t action_pc, uint16_t key_start,
                                     uint8_t *hwkey, uint16_t keylen, uint16_t actiondata_width,
                                     uint8_t *leading_data, uint16_t leading_bits,
                                     uint8_t *trailing_data, uint16_t trailing_bits,
                                     uint16_t *axi_shift_bytes)
{
    const uint32_t S = key_start, K = keylen, W = actiondata_width, E = leading_bits,
                   F = trailing_bits;
    // The pc and the leading data move up against the key, by whole 16-bit
    // units that the caller then leaves out.
    uint32_t head = action_pc != 0xff ? E + 8 : E;
    // With a pc, 20 leading bits and the key at bit 64, head is 28 and the gap of 36 holds two
    // units: the pc goes to byte 4, the leading data to bit 40. The comparison keeps the unsigned
    // difference from wrapping.
    uint32_t units = S > head ? (S - head) / 16 : 0;
    *axi_shift_bytes = static_cast<uint16_t>(2 * units);
    uint32_t lead_pos = 16 * units;
    if (action_pc != 0xff) {
        hwentry[2 * units] = action_pc;
        lead_pos += 8;
    }
    p4pd_utils_copy_byte_aligned_src_and_dest(hwentry, static_cast<uint16_t>(lead_pos),
                                              leading_data, 0, leading_bits);
    p4pd_utils_copy_be_src_to_be_dest(hwentry, key_start, hwkey, key_start, keylen);
    p4pd_utils_copy_be_src_to_be_dest(hwentry, static_cast<uint16_t>(S + K), trailing_data, 0,
                                      trailing_bits);
    // Action data takes at least W bits around the key. Continuing with K 100, W 60 and F 30, the
    // length is 64 + 100 + 40 = 204; less the 32 bits left out it is 172, returned as 176.
    uint32_t len = E + F >= W ? S + K + F : S + K + W - E;
    return round_up_16(len - 8 * *axi_shift_bytes);
}

uint32_t
p4pd_utils_widekey_hash_table_entry_prepare (uint8_t *hwentry, uint8_t action_pc,
                                             uint16_t key_start, uint8_t *hwkey,
                                             uint16_t keylen, uint16_t actiondata_width,
                                             uint8_t *leading_data, uint16_t leading_bits,
                                             uint8_t *trailing_data, uint16_t trailing_bits,
                                             uint16_t *axi_shift_bytes)
{
    const uint32_t S = key_start, K = keylen, W = actiondata_width, E = leading_bits,
                   F = trailing_bits;
    // The key's whole 512-bit blocks come first, then pc and leading data.
    uint32_t G = K & ~511u;
    // A 600-bit key has its first 512 bits copied here; below 512 bits G is 0 and nothing is
    // copied.
    p4pd_utils_copy_be_src_to_be_dest(hwentry, 0, hwkey, 0, static_cast<uint16_t>(G));
    uint32_t head = action_pc != 0xff ? E + 8 : E;
    *axi_shift_bytes = static_cast<uint16_t>(S > head ? 2 * ((S - head) / 16) : 0);
    // Neither the pc nor the leading data is moved by this shift, so the key must start less than
    // 16 bits after the head.
    P4_ASSERT(*axi_shift_bytes == 0);
    if (action_pc != 0xff) {
        hwentry[G / 8] = action_pc;
        G += 8;
    }
    p4pd_utils_copy_byte_aligned_src_and_dest(hwentry, static_cast<uint16_t>(G), leading_data,
                                              0, leading_bits);
    p4pd_utils_copy_be_src_to_be_dest(hwentry, static_cast<uint16_t>(G + E), hwkey,
                                      static_cast<uint16_t>(G + E),
                                      static_cast<uint16_t>(K - G));
    p4pd_utils_copy_be_src_to_be_dest(hwentry, static_cast<uint16_t>(K + E), trailing_data, 0,
                                      trailing_bits);
    uint32_t len = E + F >= W ? K + E + F : K + W;
    return round_up_16(len - 8 * *axi_shift_bytes);
}
