// Bit work between software records and hardware entry images.
//
// Hardware images count bits big-endian: position p is bit 7 - p % 8 of
// byte p / 8. Software fields count them little-endian: index q is bit
// q % 8 of byte q / 8. A copy takes (dst, dst start, src, src start,
// count); it does nothing for a zero count or a null source. "Overwrite"
// copies clear each target bit first; "set-only" copies OR the source in
// and need a zeroed destination.
#pragma once

#include <cstdint>

// Set-only: bit src_bit % 8 of src[0] into bit dst_bit % 8 of dst[0]
// (least significant bit 0), only for a count of exactly 1.
void p4pd_utils_copy_single_bit(uint8_t *dst, uint16_t dst_bit, uint8_t *src,
                                uint16_t src_bit, uint16_t count);

// One to eight bits into the byte dst[dst_start / 8]: a count of 8
// overwrites it; fewer bits are ORed in.
void p4pd_utils_copy_into_hwentry(uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                  uint16_t src_start, uint16_t count);

// Overwrite: a little-endian software field into a big-endian image, its
// most significant bit at dst_start.
void p4pd_utils_copy_le_src_to_be_dest(uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                       uint16_t src_start, uint16_t count);

// Big-endian to big-endian; whole bytes overwrite when both starts are
// byte-aligned, single bits are set-only.
void p4pd_utils_copy_be_src_to_be_dest(uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                       uint16_t src_start, uint16_t count);

// Set-only: dst addresses the most significant byte of a little-endian
// field; the copy moves towards lower addresses.
void p4pd_utils_copy_be_src_to_le_dest(uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                       uint16_t src_start, uint16_t count);

// Overwrite: the inverse of p4pd_utils_copy_le_src_to_be_dest.
void p4pd_utils_copy_be_adata_to_le_dest(uint8_t *dst, uint16_t dst_start, uint8_t *src,
                                         uint16_t src_start, uint16_t count);

// Whole bytes from the bytes that hold the two starts (their low three bits
// are ignored); the last 1 to 7 bits are ORed into the top of a byte.
void p4pd_utils_copy_byte_aligned_src_and_dest(uint8_t *dst, uint16_t dst_start,
                                               uint8_t *src, uint16_t src_start,
                                               uint16_t count);

// Reverses the first (length rounded up to 16 bits) / 8 bytes in place.
void p4pd_utils_swizzle_bytes(uint8_t *buf, uint16_t len_bits);

// The entry builders take a zeroed entry and return its length in bits,
// rounded up to 16. An action pc of 0xff means the entry carries none.

// Index and TCAM-data entries: pc byte, key, action data.
uint32_t p4pd_utils_p4table_entry_prepare(uint8_t *hwentry, uint8_t action_pc,
                                          uint8_t *hwkey, uint16_t keylen,
                                          uint8_t *packed_actiondata,
                                          uint16_t actiondata_len);

// Hash entries: pc and leading data, the key at key_start of both the key
// image and the entry, trailing data. The caller writes the entry from byte
// *axi_shift_bytes on, which skips whole empty 16-bit units before the pc.
uint32_t p4pd_utils_hash_table_entry_prepare(uint8_t *hwentry, uint8_t action_pc,
                                             uint16_t key_start, uint8_t *hwkey,
                                             uint16_t keylen, uint16_t actiondata_width,
                                             uint8_t *leading_data, uint16_t leading_bits,
                                             uint8_t *trailing_data, uint16_t trailing_bits,
                                             uint16_t *axi_shift_bytes);

// Hash entries with keys of 512 bits and more: the pc and leading data sit
// after the key's whole 512-bit blocks. The key must start within 16 bits
// after them; otherwise the process stops.
uint32_t p4pd_utils_widekey_hash_table_entry_prepare(
    uint8_t *hwentry, uint8_t action_pc, uint16_t key_start, uint8_t *hwkey, uint16_t keylen,
    uint16_t actiondata_width, uint8_t *leading_data, uint16_t leading_bits,
    uint8_t *trailing_data, uint16_t trailing_bits, uint16_t *axi_shift_bytes);
