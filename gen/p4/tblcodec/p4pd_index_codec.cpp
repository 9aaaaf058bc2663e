// Writers, readers and action-data helpers of the index tables: the few
// procedures of the family, and the thin per-table functions over them.
#include "p4pd_codec_common.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_utils.hpp"
#include "vamir/p4pd_codec.hpp"

namespace {

using namespace p4tbl::codec;
using p4tbl::layouts;
using p4tbl::tables;

// The memory decides the path of an entry: HBM images pass to and from the device without the byte
// swizzle, and the flag has no effect on them.
bool
is_hbm (uint32_t table)
{
    return tables[table].memory == p4tbl::memory_e::HBM;
}

// An entry that holds no bits is always the table's one action: its record
// has nothing to give, and may be null.
bool
holds_nothing (uint32_t table)
{
    return layouts[table].entry.bits == 0;
}

// Turns the record into an entry in steps: the action id becomes a pc, the fields are packed, and
// pc and data are laid out together as the image. Both refusals come before the device call, so a
// refused write leaves the table as it was.
p4pd_error_t
index_entry_write (layout_id table, chip_table_id tableid, uint32_t index, uint8_t *actiondata,
                   uint8_t *actiondata_mask, bool flag)
{
    // HBM entries are written whole: a mask would wipe the bits it leaves
    // out, such as the counters a caller did not mean to touch.
    if (is_hbm(table) && actiondata_mask) {
        return P4PD_FAIL;
    }
    uint8_t pc;
    // The action id is the first byte of the record. A table without entry bits passes 0 instead,
    // so that the record is not dereferenced.
    if (!entry_pc(table, tableid, holds_nothing(table) ? 0 : actiondata[0], &pc)) {
        return P4PD_FAIL;    // the action cannot be encoded
    }
    // Zeroed because the pack is skipped for a table without entry bits, and the preparation below
    // reads this buffer in either case.
    uint8_t packed[PACKED_BYTES] = {};
    uint8_t image[IMAGE_BYTES] = {};
    if (!holds_nothing(table)) {
        pack(table, actiondata, packed);
    }
    uint16_t len = data_entry_prepare(table, pc, packed, image);
    // HBM takes the image in the order in which it was prepared, so this return has to stand
    // before the swizzle.
    if (is_hbm(table)) {
        return result(sdk::asic::pd::asicpd_hbm_table_entry_write(tableid, index, image, 0, len));
    }
    // Swizzles in place, with the length in bits; it has to follow the preparation, which works in
    // the unswizzled order.
    p4pd_utils_swizzle_bytes(image, len);

    // The mask image has the entry's layout, pc byte included.
    uint8_t packed_mask[PACKED_BYTES] = {};
    // The mask goes through the same pack, preparation and swizzle as the data, so that each mask
    // bit ends up at the position of the data bit it governs.
    uint8_t mask_image[IMAGE_BYTES] = {};
    if (actiondata_mask) {
        pack(table, actiondata_mask, packed_mask);
        data_entry_prepare(table, pc, packed_mask, mask_image);
        p4pd_utils_swizzle_bytes(mask_image, len);
    }
    return result(sdk::asic::pd::asicpd_table_entry_write(
        tableid, index, image, len, actiondata_mask ? mask_image : nullptr, flag));
}

// Undoes the write: the image is read, swizzled back unless it came from HBM, and its pc turned
// into the action id by which the data is decoded.
p4pd_error_t
index_entry_read (layout_id table, chip_table_id tableid, uint32_t index, uint8_t *actiondata,
                  bool flag)
{
    uint8_t image[IMAGE_BYTES] = {};
    uint16_t len = 0;
    sdk::sdk_ret_t ret =
        is_hbm(table) ? sdk::asic::pd::asicpd_hbm_table_entry_read(tableid, index, image, &len)
                      : sdk::asic::pd::asicpd_table_entry_read(tableid, index, image, &len, flag);
    const p4tbl::layout_s &l = layouts[table];
    // Stands before the check of the read, so the outcome of the read does not count here: the
    // record is decoded as action 0 and the call succeeds.
    if (holds_nothing(table)) {
        decode(table, 0, image, 0, actiondata);
        return P4PD_SUCCESS;
    }
    if (!read_back(ret, len)) {
        return P4PD_FAIL;    // nothing was read; the record stays as it was
    }
    if (!is_hbm(table)) {
        p4pd_utils_swizzle_bytes(image, len);
    }
    // Byte 0 is the pc only once the swizzle is undone, and only in a table that has one. Without
    // a pc the entry does not name its action, and 0 is taken.
    uint8_t action_id = tables[table].action_pc
                            ? sdk::asic::pd::asicpd_get_action_id(tableid, image[0])
                            : 0;
    // Where the data is not split, the layout check holds data_start to 8 behind a pc byte and to
    // 0 in an index entry without one.
    decode(table, action_id, image, l.entry.data_start, actiondata);
    return P4PD_SUCCESS;
}

}    // namespace

// Two table numbers go into each call: id selects the layout, and the caller's tableid addresses
// the device. The pack, unpack and decode functions handle bare action data from bit 0, with no pc
// in front; unpack takes action 0, decode the action it is given.
#define P4TBL_INDEX_CODEC(id, name)                                                       \
    p4pd_error_t name##_entry_write(uint32_t tableid, uint32_t index,                     \
                                    name##_actiondata_t *actiondata,                      \
                                    name##_actiondata_t *actiondata_mask, bool flag)      \
    {                                                                                     \
        return index_entry_write(layout_id(id), chip_table_id(tableid), index,            \
                                 bytes(actiondata), bytes(actiondata_mask), flag);        \
    }                                                                                     \
    p4pd_error_t name##_entry_read(uint32_t tableid, uint32_t index,                      \
                                   name##_actiondata_t *actiondata, bool flag)            \
    {                                                                                     \
        return index_entry_read(layout_id(id), chip_table_id(tableid), index,             \
                                bytes(actiondata), flag);                                 \
    }                                                                                     \
    uint32_t name##_actiondata_pack(name##_actiondata_t *actiondata, uint8_t *packed)     \
    {                                                                                     \
        return pack(id, bytes(actiondata), packed);                                       \
    }                                                                                     \
    uint32_t name##_actiondata_unpack(uint8_t *packed, name##_actiondata_t *actiondata)   \
    {                                                                                     \
        decode(id, 0, packed, 0, bytes(actiondata));                                      \
        return tables[id].hwdata_bits;                                                    \
    }                                                                                     \
    void name##_actiondata_decode(uint8_t action_id, uint8_t *packed,                     \
                                  name##_actiondata_t *actiondata)                        \
    {                                                                                     \
        decode(id, action_id, packed, 0, bytes(actiondata));                              \
    }
// The place of an argument stands for a kind, so their order matters: index rows get the codec
// above, and the other kinds generate nothing here.
#define P4TBL_KIND(table, kind, ...)                                                      \
    P4TBL_BY_KIND(kind, P4TBL_INDEX_CODEC, P4TBL_NO_CODEC, P4TBL_NO_CODEC,                \
                  P4TBL_NO_CODEC)(::p4tbl::table_id::table, table)
#include "vamir/p4tbl_desc.def"
