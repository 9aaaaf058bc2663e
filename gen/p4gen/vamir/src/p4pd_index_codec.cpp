// Writers, readers and action-data helpers of the index tables: the few
// procedures of the family, and the thin per-table functions over them.
#include <cstring>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_utils.hpp"
#include "vamir/p4pd_codec.hpp"
#include "vamir/p4tbl_layout.hpp"

namespace {

using p4tbl::field_s;
using p4tbl::layouts;
using p4tbl::tables;

// Stands for "no pc" both ways: index_entry_write passes it on for a table without action pcs, and
// compares the looked-up pc with it to detect an action that has none.
constexpr uint8_t NO_PC = 0xFF;
// Room for 4096 bits of packed action data. pack does no bounds check, so the fields of an action
// must fit in this together.
constexpr size_t PACKED_BYTES = 512;
constexpr size_t IMAGE_BYTES = 1024;

template <typename Record>
uint8_t *
bytes (Record *record)
{
    // A null record stays null through the cast, which is how index_entry_write can tell that no
    // mask was given.
    return reinterpret_cast<uint8_t *>(record);
}

// The fields of an action the table knows; none for an unknown action.
std::span<const field_s>
action_fields (uint32_t table, uint8_t action_id)
{
    const p4tbl::layout_s &l = layouts[table];
    // The empty span makes the loops of pack and decode run zero times, so an unknown id never
    // indexes past the actions.
    return action_id < l.actions.size() ? l.actions[action_id] : std::span<const field_s>();
}

// Byte 0 of the record is the action id and selects the fields, which are laid back to back:
// widths of 8 and 12 bits start at bits 0 and 8, and the next field at 20. The result is the
// table's hwdata_bits, not the sum of the widths. This function does not clear packed, so a caller
// who needs zeros after the last field must supply them.
uint32_t
pack (uint32_t table, uint8_t *record, uint8_t *packed)
{
    uint16_t at = 0;
    for (const field_s &f : action_fields(table, record[0])) {
        p4pd_utils_copy_le_src_to_be_dest(packed, at, record + f.offset, 0, f.bits);
        at = static_cast<uint16_t>(at + f.bits);
    }
    return tables[table].hwdata_bits;
}

// Inverse of pack, except that the action id comes from the caller, because the packed bits do not
// carry it.
void
decode (uint32_t table, uint8_t action_id, uint8_t *packed, uint8_t *record)
{
    // Clearing comes before the id and the fields are stored; whatever the action does not define
    // then reads as zero.
    memset(record, 0, tables[table].swdata_size);
    record[0] = action_id;
    uint16_t at = 0;
    for (const field_s &f : action_fields(table, action_id)) {
        p4pd_utils_copy_be_adata_to_le_dest(record + f.offset, 0, packed, at, f.bits);
        at = static_cast<uint16_t>(at + f.bits);
    }
}

bool
is_hbm (uint32_t table)
{
    return tables[table].memory == p4tbl::memory_e::HBM;
}

// Folds the SDK's different error codes into the single P4PD_FAIL.
p4pd_error_t
result (sdk::sdk_ret_t ret)
{
    return ret == sdk::SDK_RET_OK ? P4PD_SUCCESS : P4PD_FAIL;
}

// The entry image of packed data behind the pc (NO_PC: none); its length.
uint16_t
entry_prepare (uint32_t table, uint8_t pc, uint8_t *packed, uint8_t *image)
{
    return static_cast<uint16_t>(p4pd_utils_p4table_entry_prepare(
        image, pc, nullptr, 0, packed, static_cast<uint16_t>(tables[table].hwdata_bits)));
}

// Here table selects the layout, while tableid is what the asic calls receive. Both early failures
// return before any write call is made.
p4pd_error_t
index_entry_write (uint32_t table, uint32_t tableid, uint32_t index, uint8_t *actiondata,
                   uint8_t *actiondata_mask, bool flag)
{
    // HBM entries are written whole: a mask would wipe the bits it leaves
    // out, such as the counters a caller did not mean to touch.
    if (is_hbm(table) && actiondata_mask) {
        return P4PD_FAIL;
    }
    uint8_t pc = NO_PC;
    if (tables[table].action_pc) {
        pc = sdk::asic::pd::asicpd_get_action_pc(tableid, actiondata[0]);
        if (pc == NO_PC) {
            return P4PD_FAIL;    // the action cannot be encoded
        }
    }
    // Zeroed because pack fills in only the fields of the chosen action.
    uint8_t packed[PACKED_BYTES] = {};
    uint8_t image[IMAGE_BYTES] = {};
    pack(table, actiondata, packed);
    uint16_t len = entry_prepare(table, pc, packed, image);
    if (is_hbm(table)) {
        // HBM images leave here unswizzled; index_entry_read skips the swizzle for them too, and
        // the two must stay in step.
        return result(sdk::asic::pd::asicpd_hbm_table_entry_write(tableid, index, image, 0, len));
    }
    p4pd_utils_swizzle_bytes(image, len);

    // The mask image has the entry's layout, pc byte included.
    uint8_t packed_mask[PACKED_BYTES] = {};
    uint8_t mask_image[IMAGE_BYTES] = {};
    if (actiondata_mask) {
        // pack takes the action id from byte 0 of the mask record as well, so that byte must name
        // the entry's action for the mask bits to line up with the data.
        pack(table, actiondata_mask, packed_mask);
        entry_prepare(table, pc, packed_mask, mask_image);
        p4pd_utils_swizzle_bytes(mask_image, len);
    }
    // Without a caller's mask, mask_image is still all zeros, so null is passed instead of it.
    return result(sdk::asic::pd::asicpd_table_entry_write(
        tableid, index, image, len, actiondata_mask ? mask_image : nullptr, flag));
}

p4pd_error_t
index_entry_read (uint32_t table, uint32_t tableid, uint32_t index, uint8_t *actiondata,
                  bool flag)
{
    uint8_t image[IMAGE_BYTES] = {};
    uint16_t len = 0;
    sdk::sdk_ret_t ret =
        is_hbm(table) ? sdk::asic::pd::asicpd_hbm_table_entry_read(tableid, index, image, &len)
                      : sdk::asic::pd::asicpd_table_entry_read(tableid, index, image, &len, flag);
    const p4tbl::layout_s &l = layouts[table];
    // Tested before ret, so a table without entry bits reads as a success whatever the call
    // returned.
    if (l.entry.bits == 0) {
        // The entry holds nothing: it is always the table's one action.
        decode(table, 0, image, actiondata);
        return P4PD_SUCCESS;
    }
    if (ret != sdk::SDK_RET_OK || len == 0) {
        return P4PD_FAIL;    // nothing was read; the record stays as it was
    }
    if (!is_hbm(table)) {
        p4pd_utils_swizzle_bytes(image, len);
    }
    // Needs the swizzle above to be done, since the pc is taken from the first byte of the image.
    // Tables without action pcs decode as action 0.
    uint8_t action_id = tables[table].action_pc
                            ? sdk::asic::pd::asicpd_get_action_id(tableid, image[0])
                            : 0;
    // data_start counts bits: a value of 8 puts the data at image + 1.
    decode(table, action_id, image + l.entry.data_start / 8, actiondata);
    return P4PD_SUCCESS;
}

}    // namespace

// Stamps out the typed functions of one table. Unpack takes no action id and decodes as action 0;
// a table with several actions needs the decode variant, which is told the id.
#define P4TBL_INDEX_CODEC(id, name)                                                       \
    p4pd_error_t name##_entry_write(uint32_t tableid, uint32_t index,                     \
                                    name##_actiondata_t *actiondata,                      \
                                    name##_actiondata_t *actiondata_mask, bool flag)      \
    {                                                                                     \
        return index_entry_write(id, tableid, index, bytes(actiondata),                   \
                                 bytes(actiondata_mask), flag);                           \
    }                                                                                     \
    p4pd_error_t name##_entry_read(uint32_t tableid, uint32_t index,                      \
                                   name##_actiondata_t *actiondata, bool flag)            \
    {                                                                                     \
        return index_entry_read(id, tableid, index, bytes(actiondata), flag);             \
    }                                                                                     \
    uint32_t name##_actiondata_pack(name##_actiondata_t *actiondata, uint8_t *packed)     \
    {                                                                                     \
        return pack(id, bytes(actiondata), packed);                                       \
    }                                                                                     \
    uint32_t name##_actiondata_unpack(uint8_t *packed, name##_actiondata_t *actiondata)   \
    {                                                                                     \
        decode(id, 0, packed, bytes(actiondata));                                         \
        return tables[id].hwdata_bits;                                                    \
    }                                                                                     \
    void name##_actiondata_decode(uint8_t action_id, uint8_t *packed,                     \
                                  name##_actiondata_t *actiondata)                        \
    {                                                                                     \
        decode(id, action_id, packed, bytes(actiondata));                                 \
    }
// The kind of each row is pasted into a P4TBL_KIND_ macro name, and that macro receives the codec
// text as its argument.
#define P4TBL_BEGIN(id, name, NAME, kind, ...) P4TBL_KIND_##kind(P4TBL_INDEX_CODEC(id, name))
#include "vamir/p4tbl_desc.def"
