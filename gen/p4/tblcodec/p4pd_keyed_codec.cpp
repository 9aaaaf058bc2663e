// Writers, readers and key helpers of the keyed tables: SRAM hash tables,
// TCAM tables and overflow TCAMs, and the wide-key flow tables in HBM; the
// procedures of each kind, and the thin per-table functions over them.
#include <cstring>

#include "p4pd_codec_common.hpp"
#include "p4pd_key_image.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_utils.hpp"
#include "vamir/p4pd_codec.hpp"

namespace {

using namespace p4tbl::codec;
using p4tbl::layouts;
using p4tbl::tables;

// A hash entry: the key image (none: its bits stay zero), then the packed
// action data from bit K. The image begins at the returned byte of image;
// its length goes to len.
uint8_t *
hash_entry_prepare (uint32_t table, uint8_t *hwkey, uint8_t *packed, uint8_t *image,
                    uint16_t *len)
{
    // The width of the action data is passed twice, as the total and as the part behind the key,
    // because the part in front is empty here. The utility sets shift to the number of bytes to
    // skip in image.
    uint16_t shift = 0;
    *len = static_cast<uint16_t>(p4pd_utils_hash_table_entry_prepare(
        image, NO_PC, 0, hwkey, layouts[table].key.bits,
        static_cast<uint16_t>(tables[table].hwdata_bits), nullptr, 0, packed,
        static_cast<uint16_t>(tables[table].hwdata_bits), &shift));
    return image + shift;
}

// A hash entry carries no y image.
p4pd_error_t
hash_entry_write (layout_id table, chip_table_id tableid, uint32_t index, uint8_t *hwkey,
                  uint8_t *, uint8_t *actiondata, bool flag)
{
    uint8_t packed[PACKED_BYTES] = {};
    uint8_t image[IMAGE_BYTES] = {};
    // The pack reads the record and the preparation reads the packed bits, so this order is fixed.
    // The key must arrive as a finished image, because it is not built here.
    pack(table, actiondata, packed);
    uint16_t len;
    uint8_t *entry = hash_entry_prepare(table, hwkey, packed, image, &len);
    // Swizzle and device write both start at entry, not at image: starting at image would put them
    // off by the shift.
    p4pd_utils_swizzle_bytes(entry, len);
    return result(
        sdk::asic::pd::asicpd_table_entry_write(tableid, index, entry, len, nullptr, flag));
}

// Key and data come out of one image. Neither record is touched until the read has been checked,
// so a failure leaves both as they were.
p4pd_error_t
hash_entry_read (layout_id table, chip_table_id tableid, uint32_t index, uint8_t *swkey,
                 uint8_t *actiondata, bool flag)
{
    uint8_t image[IMAGE_BYTES] = {};
    uint16_t len = 0;
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_table_entry_read(tableid, index, image, &len, flag);
    if (!read_back(ret, len)) {
        return P4PD_FAIL;
    }
    p4pd_utils_swizzle_bytes(image, len);
    key_decode(table, image, swkey);
    // A hash entry is written without a pc, so it is decoded as action 0. The layout check holds
    // data_start to the key width where the data is not split, so the data follows the key
    // directly.
    decode(table, 0, image, layouts[table].entry.data_start, actiondata);
    return P4PD_SUCCESS;
}

// The action data of a TCAM entry goes to the SRAM first, then the key to
// the TCAM, so that the key never matches before its data is in place.
p4pd_error_t
tcam_entry_write (layout_id table, chip_table_id tableid, uint32_t index, uint8_t *hwkey,
                  uint8_t *hwkey_y, uint8_t *actiondata, bool flag)
{
    const p4tbl::layout_s &l = layouts[table];
    uint8_t pc;
    // Settled before either memory is written, so a refused action changes nothing. An overflow
    // TCAM passes this check too, although its entry is then built without the pc.
    if (!entry_pc(table, tableid, actiondata[0], &pc)) {
        return P4PD_FAIL;    // the action cannot be encoded
    }
    uint8_t packed[PACKED_BYTES] = {};
    uint8_t image[IMAGE_BYTES] = {};
    pack(table, actiondata, packed);
    // An overflow TCAM's data has its hash table's layout, key bits zero.
    uint16_t len;
    uint8_t *entry = image;
    // Only the hash layout can shift the start of the entry, so entry is moved in this branch and
    // stays at image in the other.
    if (tables[table].kind == p4tbl::kind_e::OTCAM) {
        entry = hash_entry_prepare(table, nullptr, packed, image, &len);
    } else {
        len = data_entry_prepare(table, pc, packed, image);
    }
    p4pd_utils_swizzle_bytes(entry, len);
    // The data may sit at an offset from its key: with an offset of 100, the key at index 5 has
    // its data at 105. The read adds the same offset.
    if (sdk::asic::pd::asicpd_table_entry_write(tableid, index + l.tcam.data_index_offset,
                                                entry, len, nullptr,
                                                flag) != sdk::SDK_RET_OK) {
        return P4PD_FAIL;
    }
    // Swizzles the caller's own buffers. After this point they are no longer in image order and
    // have to be rebuilt before another write; a failure further up leaves them untouched.
    p4pd_utils_swizzle_bytes(hwkey, l.tcam.bits);
    p4pd_utils_swizzle_bytes(hwkey_y, l.tcam.bits);
    return result(sdk::asic::pd::asicpd_tcam_table_entry_write(tableid, index, hwkey, hwkey_y,
                                                               l.tcam.bits, flag));
}

// Reads the key first and the data second. If the second read fails, the key and mask records have
// already been overwritten while the action data has not, so a caller must not use any of them
// after a failure.
p4pd_error_t
tcam_entry_read (layout_id table, chip_table_id tableid, uint32_t index, uint8_t *swkey,
                 uint8_t *swkey_mask, uint8_t *actiondata, uint8_t *tcam_arg, bool flag)
{
    const p4tbl::layout_s &l = layouts[table];
    uint8_t x[IMAGE_BYTES] = {}, y[IMAGE_BYTES] = {};
    uint16_t len = 0;
    sdk::sdk_ret_t ret =
        sdk::asic::pd::asicpd_tcam_table_entry_read(tableid, index, x, y, &len, tcam_arg, flag);
    if (!read_back(ret, len)) {
        return P4PD_FAIL;
    }
    // Both images are swizzled before decoding, because the key pieces are given as positions in
    // the unswizzled image.
    p4pd_utils_swizzle_bytes(x, len);
    p4pd_utils_swizzle_bytes(y, len);
    tcam_images_decode(table, x, y, swkey, swkey_mask);

    uint8_t data[IMAGE_BYTES] = {};
    // Cleared for the second read, so that the check after it does not judge the length left by
    // the TCAM read.
    len = 0;
    ret = sdk::asic::pd::asicpd_table_entry_read(tableid, index + l.tcam.data_index_offset, data,
                                                 &len, flag);
    if (!read_back(ret, len)) {
        return P4PD_FAIL;    // a key without its data is no entry
    }
    p4pd_utils_swizzle_bytes(data, len);
    // Byte 0 holds a pc only in a table that has one; in the others it already belongs to the
    // entry's contents, and the action is 0.
    uint8_t action_id =
        tables[table].action_pc ? sdk::asic::pd::asicpd_get_action_id(tableid, data[0]) : 0;
    decode(table, action_id, data, l.entry.data_start, actiondata);
    return P4PD_SUCCESS;
}

// Both flow tables have the layout of the flow table.
constexpr uint32_t FLOW = P4TBL_ID_FLOW;
// The flow layout splits the action data: the first part starts at entry.data_start and is
// first_bits long, the rest starts at split.second_start. The key pieces lie around the first
// part.
constexpr const p4tbl::layout_s &flow_layout = layouts[FLOW];
// The first part of the action data is whole bytes, so that the packed
// data splits into the two parts at a byte.
static_assert(flow_layout.split.first_bits % 8 == 0 && flow_layout.entry.data_start % 8 == 0 &&
              flow_layout.split.second_start % 8 == 0);
// One layout can serve the records of both tables only while their sizes agree.
static_assert(sizeof(flow_ohash_actiondata_t) == sizeof(flow_actiondata_t) &&
              sizeof(flow_ohash_swkey_t) == sizeof(flow_swkey_t));
// A flow entry's image and packed data are built in buffers of their own
// size (whole words), not in the buffers that every wide table needs:
// clearing those would cost more than the rest of the write.
constexpr size_t FLOW_IMAGE_BYTES = (flow_layout.key.bits + tables[FLOW].hwdata_bits + 63) / 64 * 8;
// Rounds bits up to whole words of 8 bytes: 65 bits take two words, 16 bytes.
constexpr size_t FLOW_PACKED_BYTES = (tables[FLOW].hwdata_bits + 63) / 64 * 8;
// Leaves room for the entry once its length is rounded up to 16 bits. A sum of exactly 512 bits
// would fill 64 bytes, but the test asks for 65 and stops the build.
static_assert((flow_layout.key.bits + tables[FLOW].hwdata_bits + 15) / 8 <= FLOW_IMAGE_BYTES);

}    // namespace

// Works on the flow layout whatever tableid says; tableid only addresses the device. The entry
// goes to HBM, so nothing is swizzled, and the y image and the flag are ignored.
p4pd_error_t
flow_entry_write (uint32_t tableid, uint32_t index, uint8_t *hwkey, uint8_t *,
                  flow_actiondata_t *actiondata, flow_actiondata_t *actiondata_mask, bool)
{
    // The entry holds no pc, so any other action would be lost on the way and come back as the
    // flow hash action. A mask is refused, as in the other HBM writes.
    if (actiondata_mask || actiondata->action_id != FLOW_FLOW_HASH_ID) {
        return P4PD_FAIL;
    }
    const uint32_t first = flow_layout.split.first_bits;
    // The pack puts both parts back to back, so the second begins first / 8 bytes into packed: if
    // first were 16, it would begin at packed[2] and hold the remaining bits.
    const uint32_t second = tables[FLOW].hwdata_bits - first;
    uint8_t packed[FLOW_PACKED_BYTES] = {};
    uint8_t image[FLOW_IMAGE_BYTES] = {};
    pack(FLOW, bytes(actiondata), packed);
    uint16_t shift = 0;
    auto len = static_cast<uint16_t>(p4pd_utils_widekey_hash_table_entry_prepare(
        image, NO_PC, static_cast<uint16_t>(first), hwkey, flow_layout.key.bits,
        static_cast<uint16_t>(tables[FLOW].hwdata_bits), packed, static_cast<uint16_t>(first),
        packed + first / 8, static_cast<uint16_t>(second), &shift));
    // As with the hash entries, the prepared entry starts shift bytes into the buffer, and the
    // write must start there too.
    return result(
        sdk::asic::pd::asicpd_hbm_table_entry_write(tableid, index, image + shift, 0, len));
}

p4pd_error_t
flow_entry_read (uint32_t tableid, uint32_t index, flow_swkey_t *swkey,
                 flow_actiondata_t *actiondata, bool)
{
    uint8_t image[WIDE_IMAGE_BYTES] = {};
    uint16_t len = 0;
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_hbm_table_entry_read(tableid, index, image, &len);
    if (!read_back(ret, len)) {
        return P4PD_FAIL;
    }
    // Takes the whole entry, not just its front, because the key continues behind the first part
    // of the action data.
    key_decode(FLOW, image, bytes(swkey));
    // The divisions turn bit positions into byte addresses; the assertions above make them exact.
    flow_actiondata_decode(FLOW_FLOW_HASH_ID, image + flow_layout.entry.data_start / 8,
                           image + flow_layout.split.second_start / 8, actiondata);
    return P4PD_SUCCESS;
}

// The width decoded comes from the layout. keylen is handed back as it came and limits nothing.
uint32_t
flow_key_decode (uint8_t *hwentry, uint32_t keylen, flow_swkey_t *swkey)
{
    key_decode(FLOW, hwentry, bytes(swkey));
    return keylen;
}

void
flow_actiondata_decode (uint8_t action_id, uint8_t *first, uint8_t *second,
                        flow_actiondata_t *actiondata)
{
    const uint32_t first_bits = flow_layout.split.first_bits;
    uint8_t packed[PACKED_BYTES] = {};
    // Joins the parts at the byte where the write divided them, so that decode sees one run of
    // packed data. The second length is rounded up: 12 remaining bits copy (12 + 7) / 8 = 2 bytes,
    // which second must be able to supply.
    memcpy(packed, first, first_bits / 8);
    memcpy(packed + first_bits / 8, second,
           (tables[FLOW].hwdata_bits - first_bits + 7) / 8);
    decode(FLOW, action_id, packed, 0, bytes(actiondata));
}

// The images are left in unswizzled order, the form in which tcam_entry_write expects them.
uint32_t
tunnel_terminate_v4_hwkey_hwmask_build (tunnel_terminate_v4_swkey_t *swkey,
                                        tunnel_terminate_v4_swkey_mask_t *swkey_mask,
                                        uint8_t *hwkey, uint8_t *hwkey_y)
{
    tcam_images_build(P4TBL_ID_TUNNEL_TERMINATE_V4, bytes(swkey), bytes(swkey_mask), hwkey,
                      hwkey_y);
    // This is the width of the key itself, below that of the TCAM: the layout check sets the
    // latter to (bits & ~15) + 16, so a 37-bit key occupies 48. Image buffers that go to a TCAM
    // write need the larger size.
    return layouts[P4TBL_ID_TUNNEL_TERMINATE_V4].key.bits;
}

// The write procedure is an argument, which is why the hash and TCAM procedures share one
// signature, unused y image included. A mask for the action data is refused up front, since
// neither procedure has a parameter for it.
#define P4TBL_KEYED_CODEC(id, name, write)                                                \
    p4pd_error_t name##_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwkey,     \
                                    uint8_t *hwkey_y, name##_actiondata_t *actiondata,    \
                                    name##_actiondata_t *actiondata_mask, bool flag)      \
    {                                                                                     \
        return actiondata_mask ? P4PD_FAIL                                                \
                               : write(layout_id(id), chip_table_id(tableid), index,      \
                                       hwkey, hwkey_y, bytes(actiondata), flag);          \
    }                                                                                     \
    void name##_actiondata_decode(uint8_t action_id, uint8_t *packed,                     \
                                  name##_actiondata_t *actiondata)                        \
    {                                                                                     \
        decode(id, action_id, packed, 0, bytes(actiondata));                              \
    }
// The key decoder expects an entry or key image with the swizzle already undone, as
// hash_entry_read does before its own decoding.
#define P4TBL_HASH_CODEC(id, name)                                                        \
    P4TBL_KEYED_CODEC(id, name, hash_entry_write)                                         \
    p4pd_error_t name##_entry_read(uint32_t tableid, uint32_t index,                      \
                                   name##_swkey_t *swkey, name##_actiondata_t *actiondata,\
                                   bool flag)                                             \
    {                                                                                     \
        return hash_entry_read(layout_id(id), chip_table_id(tableid), index, bytes(swkey), \
                               bytes(actiondata), flag);                                  \
    }                                                                                     \
    uint32_t name##_key_decode(uint8_t *hwentry, uint32_t keylen, name##_swkey_t *swkey)  \
    {                                                                                     \
        key_decode(id, hwentry, bytes(swkey));                                            \
        return keylen;                                                                    \
    }
// The x and y images given to the decoder must be in unswizzled order: tcam_entry_read undoes the
// swizzle itself, this function does not.
#define P4TBL_TCAM_CODEC(id, name)                                                        \
    P4TBL_KEYED_CODEC(id, name, tcam_entry_write)                                         \
    p4pd_error_t name##_entry_read(uint32_t tableid, uint32_t index,                      \
                                   name##_swkey_t *swkey, name##_swkey_mask_t *swkey_mask,\
                                   name##_actiondata_t *actiondata, uint8_t *tcam_arg,    \
                                   bool flag)                                             \
    {                                                                                     \
        return tcam_entry_read(layout_id(id), chip_table_id(tableid), index, bytes(swkey), \
                               bytes(swkey_mask), bytes(actiondata), tcam_arg, flag);     \
    }                                                                                     \
    uint32_t name##_hwkey_hwmask_decode(uint8_t *trit_x, uint8_t *trit_y, uint32_t keylen, \
                                        name##_swkey_t *swkey,                            \
                                        name##_swkey_mask_t *swkey_mask)                  \
    {                                                                                     \
        tcam_images_decode(id, trit_x, trit_y, bytes(swkey), bytes(swkey_mask));          \
        return keylen;                                                                    \
    }
// Overflow TCAMs take the TCAM codec and part from plain ones inside tcam_entry_write. The flow
// functions are written out above and must not be generated a second time.
#define P4TBL_KIND(table, kind, ...)                                                      \
    P4TBL_BY_KIND(kind, P4TBL_NO_CODEC, P4TBL_HASH_CODEC, P4TBL_TCAM_CODEC,               \
                  P4TBL_NO_CODEC)(::p4tbl::table_id::table, table)
#include "vamir/p4tbl_desc.def"
