/*
 * Converts between key records, whose fields are little-endian values at byte offsets, and
 * big-endian key images, where a field may lie in several pieces. Building and decoding walk the
 * same field list of the table's layout, which keeps them in step. Hash keys move straight between
 * record and image, while ternary keys pass through small buffers per field, in which key and mask
 * are combined into x and y or recovered from them.
 */
#include "p4pd_key_image.hpp"

#include <cstring>

#include "sdk/lib/p4/p4_utils.hpp"
#include "vamir/p4tbl_layout.hpp"

namespace p4tbl::codec {

namespace {

// The widest key field, in record bytes.
constexpr size_t FIELD_BYTES = 16;

// Moves a key field's value bits, as a little-endian value, to or from
// their pieces in a big-endian image.
void
to_image (const key_field_s &f, uint8_t *value, uint8_t *image)
{
    for (uint8_t i = 0; i < f.npieces; i++) {
        const key_piece_s &p = f.pieces[i];
        // Both ends of a piece belong to it, hence the + 1: lo 8 and hi 19 move 12 bits.
        p4pd_utils_copy_le_src_to_be_dest(image, p.at, value, p.lo,
                                          static_cast<uint16_t>(p.hi - p.lo + 1));
    }
}

void
from_image (const key_field_s &f, uint8_t *image, uint8_t *value)
{
    // Each piece carries its own value position, so their order is free. The value must start
    // cleared, since no piece covers the spare high bits of its last byte.
    for (uint8_t i = 0; i < f.npieces; i++) {
        const key_piece_s &p = f.pieces[i];
        p4pd_utils_copy_be_adata_to_le_dest(value, p.lo, image, p.at,
                                            static_cast<uint16_t>(p.hi - p.lo + 1));
    }
}

std::span<const key_field_s>
key_fields (uint32_t table)
{
    return layouts[table].key.fields;
}

}    // namespace

void
key_image_build (uint32_t table, uint8_t *swkey, uint8_t *hwkey)
{
    for (const key_field_s &f : key_fields(table)) {
        to_image(f, swkey + f.offset, hwkey);
    }
}

void
tcam_images_build (uint32_t table, uint8_t *swkey, uint8_t *swkey_mask, uint8_t *trit_x,
                   uint8_t *trit_y)
{
    for (const key_field_s &f : key_fields(table)) {
        uint8_t x[FIELD_BYTES] = {}, y[FIELD_BYTES] = {};
        const uint8_t *key = swkey + f.offset, *mask = swkey_mask + f.offset;
        for (size_t i = 0; i < sw_field_bytes(f.bits); i++) {
            // Key 1010 with mask 1100 gives x 1000 and y 0100: a masked bit sets one of the two, a
            // bit outside the mask neither.
            x[i] = static_cast<uint8_t>(key[i] & mask[i]);
            y[i] = static_cast<uint8_t>(mask[i] & ~key[i]);
        }
        to_image(f, x, trit_x);
        to_image(f, y, trit_y);
    }
}

void
key_decode (uint32_t table, uint8_t *image, uint8_t *swkey)
{
    memset(swkey, 0, tables[table].swkey_size);
    for (const key_field_s &f : key_fields(table)) {
        from_image(f, image, swkey + f.offset);
    }
}

void
tcam_images_decode (uint32_t table, uint8_t *trit_x, uint8_t *trit_y, uint8_t *swkey,
                    uint8_t *swkey_mask)
{
    memset(swkey, 0, tables[table].swkey_size);
    memset(swkey_mask, 0, tables[table].swkey_size);
    for (const key_field_s &f : key_fields(table)) {
        uint8_t x[FIELD_BYTES] = {}, y[FIELD_BYTES] = {};
        from_image(f, trit_x, x);
        from_image(f, trit_y, y);
        for (size_t i = 0; i < sw_field_bytes(f.bits); i++) {
            // x 1000 and y 0100 come back as key 1000 and mask 1100; key bits outside the mask are
            // lost and read as 0.
            swkey[f.offset + i] = static_cast<uint8_t>(x[i] & ~y[i]);
            swkey_mask[f.offset + i] = static_cast<uint8_t>(x[i] ^ y[i]);
        }
    }
}

// Every key field fits the work buffers above.
static_assert([] {
    for (const layout_s &l : layouts) {
        for (const key_field_s &f : l.key.fields) {
            if (sw_field_bytes(f.bits) > FIELD_BYTES) {
                return false;
            }
        }
    }
    return true;
}());

}    // namespace p4tbl::codec
