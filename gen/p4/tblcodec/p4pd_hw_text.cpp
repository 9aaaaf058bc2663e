// A raw chip entry of any table as text: the image is turned into the
// table's software records as its reader would fill them, from the
// positions of the table's layout, and the records are printed.
#include <cstring>

#include "p4pd_codec_common.hpp"
#include "p4pd_key_image.hpp"
#include "p4pd_text.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_utils.hpp"
#include "vamir/p4pd_debug.hpp"

namespace {

using p4tbl::kind_e;
using p4tbl::layouts;
using p4tbl::tables;

constexpr size_t IMAGE_BYTES = P4PD_HWENTRY_MAX_BITS / 8;
constexpr size_t RECORD_BYTES = 128;

constexpr bool
records_fit (void)
{
    for (const p4tbl::table_s &t : tables) {
        if (t.swkey_size > RECORD_BYTES || t.swdata_size > RECORD_BYTES ||
            t.hwdata_bits > p4tbl::codec::PACKED_BYTES * 8) {
            return false;
        }
    }
    return true;
}
static_assert(records_fit(), "work records hold every table's records");

constexpr p4tbl::text::style_s hardware_style = {
    "%s%s: 0x%x\n", "%s%s: \n", "0x%x : ", "  0x%x : ", "Action: %s\n",
};

bool
is_tcam (const p4tbl::table_s &t)
{
    return t.kind == kind_e::OTCAM || t.kind == kind_e::TCAM;
}

// The image as the chip delivered it, in logical byte order.
void
logical_image (const uint8_t *hwentry, uint16_t bits, bool reversed, uint8_t *image)
{
    memcpy(image, hwentry, (bits + 7u) / 8);
    if (reversed) {
        p4pd_utils_swizzle_bytes(image, bits);
    }
}

// The action-data record of a data image, as the table's reader fills it:
// the action id from the program counter where the entry carries one, the
// action's fields from the table's data positions (the flow tables' data
// in two parts joined first).
void
actiondata_decode (uint32_t tableid, uint8_t *image, uint8_t *actiondata)
{
    const p4tbl::table_s &t = tables[tableid];
    const p4tbl::layout_s &l = layouts[tableid];
    uint8_t action_id = t.action_pc ? sdk::asic::pd::asicpd_get_action_id(tableid, image[0]) : 0;
    if (l.split.first_bits == 0) {
        p4tbl::codec::decode(tableid, action_id, image, l.entry.data_start, actiondata);
        return;
    }
    uint8_t packed[p4tbl::codec::PACKED_BYTES] = {};
    p4pd_utils_copy_be_src_to_be_dest(packed, 0, image, l.entry.data_start, l.split.first_bits);
    p4pd_utils_copy_be_src_to_be_dest(packed, l.split.first_bits, image, l.split.second_start,
                                      static_cast<uint16_t>(t.hwdata_bits - l.split.first_bits));
    p4tbl::codec::decode(tableid, action_id, packed, 0, actiondata);
}

}    // namespace

p4pd_error_t
p4pd_table_entry_decoded_string_get (uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                     uint8_t *hwentry_y, uint16_t hwentry_len, char *buffer,
                                     uint16_t buffer_len)
{
    using p4tbl::text::put_action;
    using p4tbl::text::put_key;

    p4tbl::text::text_out out(buffer, buffer_len);
    // The work images hold the longest entry the chip has; nothing else
    // can be decoded.
    if (hwentry == nullptr || hwentry_len > P4PD_HWENTRY_MAX_BITS) {
        return P4PD_FAIL;
    }
    uint8_t y[IMAGE_BYTES] = {};
    if (hwentry_y) {
        logical_image(hwentry_y, hwentry_len, true, y);
    }
    if (!out.put(hwentry_y ? "!!!! Decode HW table entry into Table Key !!!! \n"
                           : "!!!! Decode HW table entry into (Table Key + "
                             "Actiondata)/Actiondata!!!! \n")) {
        return P4PD_SUCCESS;
    }
    const p4tbl::table_s *table = p4tbl::table(tableid);
    if (table == nullptr) {
        return P4PD_FAIL;
    }
    uint8_t image[IMAGE_BYTES] = {};
    logical_image(hwentry, hwentry_len, table->memory != p4tbl::memory_e::HBM, image);
    if (!out.put("Table: %s, Index 0x%x/%u\n", p4tbl::text::table_enumerator(tableid), index,
                 index)) {
        return P4PD_SUCCESS;
    }

    uint8_t key[RECORD_BYTES], mask[RECORD_BYTES], actiondata[RECORD_BYTES];
    if (is_tcam(*table)) {
        if (hwentry_y) {
            p4tbl::codec::tcam_images_decode(tableid, image, y, key, mask);
            put_key(out, hardware_style, tableid, key, mask);
            return P4PD_SUCCESS;
        }
        if (!out.put("!!!! Decode Tcam table Action Data !!!! \n")) {
            return P4PD_SUCCESS;
        }
    } else if (table->kind != kind_e::INDEX) {
        p4tbl::codec::key_decode(tableid, image, key);
        if (!put_key(out, hardware_style, tableid, key, nullptr)) {
            return P4PD_SUCCESS;
        }
    }
    actiondata_decode(tableid, image, actiondata);
    put_action(out, hardware_style, tableid, actiondata);
    return P4PD_SUCCESS;
}
