/*
 * Checks the bit-copy and entry-building helpers against fixed byte patterns and against simple
 * bit-by-bit models. Short cases sit in one table of examples, each run on a fresh buffer by a
 * single loop. Two sweeps then vary width, start and alignment: one sends a field into an image
 * and back, the other compares each destination bit with the bit it should come from. Wide-key
 * entries have tests of their own, because their layout does not fit the 16-byte buffer of the
 * examples.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "sdk/lib/p4/p4_utils.hpp"

namespace {

using bytes = std::vector<uint8_t>;

// One worked example: the operation runs on a buffer that starts as
// `before` (zero-padded to 16 bytes) and must leave `after` in its first
// bytes and return `result`.
struct example_s {
    // Printed when an example fails, as the loop itself gives no other hint of which one it was.
    const char *what;
    bytes before;
    std::function<uint32_t(uint8_t *buf)> op;
    bytes after;
    // The default suits operations that return nothing, whose wrappers below return 0.
    uint32_t result = 0;
};

using copy_fn = void (*)(uint8_t *, uint16_t, uint8_t *, uint16_t, uint16_t);

// A copy from constant source bytes into the buffer at dst_offset.
std::function<uint32_t(uint8_t *)>
copy (copy_fn fn, uint16_t dst_start, bytes src, uint16_t src_start, uint16_t count,
      size_t dst_offset = 0)
{
    // Captured by value, so each example owns its source bytes after the temporaries are gone. The
    // lambda is mutable because the copy functions take a non-const source pointer. The offset
    // gives a copy that writes towards lower addresses room in front of its start.
    return [=](uint8_t *buf) mutable {
        fn(buf + dst_offset, dst_start, src.data(), src_start, count);
        return 0u;
    };
}

std::function<uint32_t(uint8_t *)>
swizzle (uint16_t bits)
{
    return [=](uint8_t *buf) {
        p4pd_utils_swizzle_bytes(buf, bits);
        return 0u;
    };
}

TEST(P4Utils, WorkedExamplesComeOutBitForBit)
{
    // Captured by reference in the index entry examples, so both must live as long as the table.
    // Of data, only the top 3 bits are used.
    bytes key = {0xAA, 0xBB}, data = {0xC0};
    // Big-endian positions count from the top bit of byte 0. The little-endian bytes BC 0A hold
    // 0xABC; placed at bit 4 they fill the low half of byte 0 with A and byte 1 with BC, and the
    // old top half F stays, giving FA BC. That copy overwrites, while the big-endian copy only
    // sets bits: three ones at bit 3 make 0x1C, and over an old 0x80 they make 0x9C.
    const example_s examples[] = {
        {"le to be, 16 bits", {}, copy(p4pd_utils_copy_le_src_to_be_dest, 0, {0x34, 0x12}, 0, 16),
         {0x12, 0x34}},
        {"le to be keeps the bits before the field", {0xF0},
         copy(p4pd_utils_copy_le_src_to_be_dest, 4, {0xBC, 0x0A}, 0, 12), {0xFA, 0xBC}},
        {"le to be into zeroes", {}, copy(p4pd_utils_copy_le_src_to_be_dest, 4, {0xBC, 0x0A}, 0, 12),
         {0x0A, 0xBC}},
        {"le to be overwrites", {0xFF, 0xFF},
         copy(p4pd_utils_copy_le_src_to_be_dest, 4, {0xBC, 0x0A}, 0, 12), {0xFA, 0xBC}},
        {"be adata to le", {}, copy(p4pd_utils_copy_be_adata_to_le_dest, 0, {0x12, 0x34}, 0, 16),
         {0x34, 0x12}},
        {"be to le towards lower addresses", {},
         copy(p4pd_utils_copy_be_src_to_le_dest, 0, {0x12, 0x34}, 0, 16, 1), {0x34, 0x12}},
        {"be to be, unaligned", {}, copy(p4pd_utils_copy_be_src_to_be_dest, 3, {0xFF}, 0, 3),
         {0x1C}},
        {"be to be is set-only", {0x80}, copy(p4pd_utils_copy_be_src_to_be_dest, 3, {0xFF}, 0, 3),
         {0x9C}},
        {"be to be, aligned bytes and a tail", {},
         copy(p4pd_utils_copy_be_src_to_be_dest, 8, {0x11, 0x22, 0x33, 0x44, 0x55, 0xE0}, 0, 43),
         {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0xE0}},
        {"byte aligned", {},
         copy(p4pd_utils_copy_byte_aligned_src_and_dest, 8, {0xAB, 0xCD, 0xE0}, 0, 19),
         {0x00, 0xAB, 0xCD, 0xE0}},
        {"byte aligned ignores the low bits of the starts", {},
         copy(p4pd_utils_copy_byte_aligned_src_and_dest, 13, {0xAB, 0xCD, 0xE0}, 5, 19),
         {0x00, 0xAB, 0xCD, 0xE0}},
        {"swizzle 24 bits reverses 4 bytes", {0x01, 0x02, 0x03, 0x04, 0x05},
         swizzle(24),
         {0x04, 0x03, 0x02, 0x01, 0x05}},
        {"swizzle 16 bits swaps two bytes", {0x01, 0x02, 0x03},
         swizzle(16),
         {0x02, 0x01, 0x03}},
        {"swizzle 0 bits changes nothing", {0x01, 0x02},
         swizzle(0),
         {0x01, 0x02}},
        {"index entry with pc", {},
         [&](uint8_t *b) {
             // The pc byte comes first, then 16 key bits and 3 data bits: 27 bits, reported as 32.
             return p4pd_utils_p4table_entry_prepare(b, 0x2A, key.data(), 16, data.data(), 3);
         },
         {0x2A, 0xAA, 0xBB, 0xC0}, 32},
        {"index entry without pc", {},
         [&](uint8_t *b) {
             // A pc of 0xFF means that the entry has no pc byte, so the key moves up to byte 0.
             // The 19 bits used are still reported as 32, not 24.
             return p4pd_utils_p4table_entry_prepare(b, 0xFF, key.data(), 16, data.data(), 3);
         },
         {0xAA, 0xBB, 0xC0, 0x00}, 32},
        {"hash entry moves pc and leading data up against the key", {},
         [](uint8_t *b) {
             // The key image carries its 16 key bits at bit 64, which is byte 8. The leading data
             // goes just before it in byte 7 and the pc in byte 6, so bytes 0 to 5 stay empty and
             // the shift is 6 bytes, or 48 bits.
             bytes k(16, 0), lead = {0x77}, trail = {0x99};
             k[8] = 0x5A;
             k[9] = 0xA5;
             // Starts at a value the call should not return, so a shift that is left unwritten is
             // noticed.
             uint16_t shift = 0xFFFF;
             uint32_t len = p4pd_utils_hash_table_entry_prepare(
                 b, 0x05, 64, k.data(), 16, 24, lead.data(), 8, trail.data(), 8, &shift);
             // EXPECT works in a lambda that returns a value; a fatal ASSERT would need one that
             // returns void.
             EXPECT_EQ(shift, 6);
             return len;
         },
         {0, 0, 0, 0, 0, 0, 0x05, 0x77, 0x5A, 0xA5, 0x99, 0x00},
         // 64 + 16 + 24 - 8 = 96 bits, less the 48 skipped
         48},
        {"single bit, count 1", {},
         [](uint8_t *b) {
             // Here bits count from the low end: 0x04 is bit 2, and it arrives at bit 6 as 0x40.
             uint8_t src = 0x04;
             p4pd_utils_copy_single_bit(b, 6, &src, 2, 1);
             return 0u;
         },
         {0x40}},
        {"single bit, count 2 changes nothing", {},
         [](uint8_t *b) {
             // The source is all ones, so any bit copied despite the count of 2 would show.
             uint8_t src = 0xFF;
             p4pd_utils_copy_single_bit(b, 6, &src, 2, 2);
             return 0u;
         },
         {0x00}},
        {"into hwentry, a whole byte", {0xFF, 0xFF},
         copy(p4pd_utils_copy_into_hwentry, 8, {0x3C}, 0, 8), {0xFF, 0x3C}},
        {"into hwentry, a byte across two source bytes", {},
         [](uint8_t *b) {
             uint8_t src[2] = {0x80, 0x01};
             // The pointer is to the second source byte because the function also reads the byte
             // before it, which therefore has to exist.
             p4pd_utils_copy_into_hwentry(b, 0, src + 1, 3, 8);
             return 0u;
         },
         // (0x80 >> 4) | (0x01 << 4)
         {0x18}},
        {"into hwentry, a few bits", {},
         copy(p4pd_utils_copy_into_hwentry, 3, {0x05}, 0, 3), {0x0A}},
        {"into hwentry, more than 8 bits changes nothing", {},
         copy(p4pd_utils_copy_into_hwentry, 0, {0xFF, 0xFF}, 0, 9), {0x00}},
        {"zero count changes nothing", {0x12},
         copy(p4pd_utils_copy_le_src_to_be_dest, 0, {0xFF}, 0, 0), {0x12}},
    };
    for (const auto &e : examples) {
        bytes buf = e.before;
        // Pads with zeroes. Only as many bytes as the example lists are compared, so a change
        // beyond them goes unseen unless the example spells those bytes out.
        buf.resize(16);
        uint32_t result = e.op(buf.data());
        EXPECT_EQ(bytes(buf.begin(), buf.begin() + e.after.size()), e.after) << e.what;
        EXPECT_EQ(result, e.result) << e.what;
    }
}

TEST(P4Utils, SoftwareFieldsSurviveTheRoundTripThroughAnImage)
{
    // Every width and start of a 40-bit field in a 9-byte image.
    for (uint16_t width = 1; width <= 40; width++) {
        // A step of 7 shifts the alignment each time: starts 0, 7, 14 and 21 lie at bits 0, 7, 6
        // and 5 of their bytes.
        for (uint16_t start = 0; start + width <= 72; start += 7) {
            uint8_t field[5] = {0x5D, 0xC3, 0x96, 0xE1, 0xAB}, image[9] = {}, back[5] = {};
            p4pd_utils_copy_le_src_to_be_dest(image, start, field, 0, width);
            p4pd_utils_copy_be_adata_to_le_dest(back, 0, image, start, width);
            for (uint16_t bit = 0; bit < 40; bit++) {
                // Field bits count from the low end of byte 0. Bits at or above the width must
                // come back as zero, although the source has ones there.
                uint32_t want = bit < width ? (field[bit / 8] >> (bit % 8)) & 1 : 0;
                ASSERT_EQ((back[bit / 8] >> (bit % 8)) & 1, want)
                    << "width " << width << " start " << start << " bit " << bit;
            }
        }
    }
}

TEST(P4Utils, BigEndianCopyPlacesExactlyTheCountedBits)
{
    // Every alignment of source and destination and counts across several
    // chunks, into a cleared destination whose last byte, past every copy,
    // keeps its mark.
    const uint8_t src[24] = {0xA5, 0x3C, 0xF0, 0x0F, 0x96, 0x69, 0x81, 0x7E,
                             0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF1,
                             0x0A, 0xB0, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};
    // Position 0 is the top bit of byte 0, so position 9 is read from byte 1 with a shift of 6.
    auto bit = [](const uint8_t *b, uint32_t pos) { return (b[pos / 8] >> (7 - pos % 8)) & 1; };
    for (uint16_t from = 0; from < 16; from++) {
        for (uint16_t to = 0; to < 16; to++) {
            // Counts run 1, 8, 15 up to 148, so a copy ends at bit 15 + 148 = 163 at the latest,
            // well before the marked last byte at bits 216 to 223.
            for (uint16_t count = 1; from + count <= 8 * sizeof(src) && count <= 150; count += 7) {
                // Cleared for each round because this copy only sets bits; leftovers from an
                // earlier count would look like errors.
                uint8_t dst[28] = {};
                dst[27] = 0x01;
                p4pd_utils_copy_be_src_to_be_dest(dst, to, const_cast<uint8_t *>(src), from,
                                                  count);
                for (uint32_t pos = 0; pos < 8 * sizeof(dst); pos++) {
                    uint32_t want = pos >= to && pos < uint32_t(to + count)
                                        ? bit(src, from + pos - to)
                                        : 0;
                    // Adds the mark 0x01, which is the very last bit of the destination.
                    want |= pos == 8 * sizeof(dst) - 1;
                    ASSERT_EQ(bit(dst, pos), want)
                        << "from " << from << " to " << to << " count " << count << " bit " << pos;
                }
            }
        }
    }
}

TEST(P4Utils, WideKeyEntryPlacesDataAroundTheKeysFirstBlock)
{
    // The flow entry: 640 key bits, 32 leading and 259 trailing data bits,
    // the key image starting at bit 32 of the part after the first block.
    bytes key(84, 0), lead = {0xDE, 0xAD, 0xBE, 0xEF}, trail(33, 0), entry(128, 0);
    // The 640 key bits are split into 512 in bytes 0 to 63 and 128 in bytes 68 to 83, and the
    // markers sit at both ends of each part. Bytes 64 to 67 of the image stay zero, where the
    // leading data goes.
    key[0] = 0x81;
    key[63] = 0x42;
    key[68] = 0x66;    // bits 544 to 551
    key[83] = 0x24;
    trail[0] = 0xF0;
    uint16_t shift = 0xFFFF;
    uint32_t len = p4pd_utils_widekey_hash_table_entry_prepare(
        entry.data(), 0xFF, 32, key.data(), 640, 291, lead.data(), 32, trail.data(), 259, &shift);
    // The last used bit follows from 512 + 32 + 128 + 259 = 931, reported as 944, the next
    // multiple of 16.
    EXPECT_EQ(len, 944u);
    EXPECT_EQ(shift, 0);
    EXPECT_EQ(entry[0], 0x81);
    EXPECT_EQ(entry[63], 0x42);
    EXPECT_EQ(bytes(entry.begin() + 64, entry.begin() + 68), lead);
    EXPECT_EQ(entry[68], 0x66);
    EXPECT_EQ(entry[83], 0x24);
    // Trailing data starts right after the key image, at byte 84.
    EXPECT_EQ(entry[84], 0xF0);
}

TEST(P4UtilsDeathTest, WideKeyEntryWithAGapBeforeTheKeyStops)
{
    bytes key(84, 0), entry(128, 0);
    uint16_t shift = 0;
    // With the key at bit 64 and only 32 leading data bits, 32 bits would stay empty, so the shift
    // is not zero. The expected message can appear only if the check runs before either null data
    // pointer is read.
    EXPECT_DEATH(p4pd_utils_widekey_hash_table_entry_prepare(entry.data(), 0xFF, 64, key.data(),
                                                             640, 291, nullptr, 32, nullptr,
                                                             259, &shift),
                 // The function as either compiler prints it, and the check.
                 "p4pd_utils_widekey_hash_table_entry_prepare\\(uint8_t ?\\*, uint8_t, uint16_t, "
                 "uint8_t ?\\*, uint16_t, uint16_t, uint8_t ?\\*, uint16_t, uint8_t ?\\*, "
                 "uint16_t, uint16_t ?\\*\\).*\\*axi_shift_bytes == 0");
}

}    // namespace
