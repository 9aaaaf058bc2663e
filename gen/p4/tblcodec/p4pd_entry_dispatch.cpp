// The entry operations by table id: each finds the table's codec, or the
// work of its kind, from the table description. Ids without a table (0,
// and 49, the replication table that another library serves) are refused.
#include <iterator>

#include "p4pd_codec_common.hpp"
#include "p4pd_key_image.hpp"
#include "vamir/p4pd.hpp"
#include "vamir/p4pd_codec.hpp"
#include "vamir/p4tbl_desc.hpp"

namespace {

using namespace p4tbl::codec;
using p4tbl::kind_e;

// A table's writer and reader with the dispatchers' arguments; each kind
// hands on the arguments its codec takes.
struct entry_codec_s {
    // Read only by the order check below; the codecs get the table id as a call argument.
    uint32_t id;
    // One signature for all kinds, so that a single array can hold them; the wrappers below drop
    // what a kind does not use.
    p4pd_error_t (*write)(uint32_t tableid, uint32_t index, uint8_t *hwkey, uint8_t *hwkey_y,
                          void *actiondata, void *actiondata_mask, bool flag);
    p4pd_error_t (*read)(uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                         void *actiondata, void *tcam_arg, bool flag);
};

// The caller's untyped record becomes the table's own type here without a check, so it must really
// be a record of that table.
#define P4TBL_AS(type, p) static_cast<type *>(p)
// An index table has no key: its wrappers drop the key images on write, and the key, mask and TCAM
// arguments on read. The lambdas capture nothing, which lets them convert to plain function
// pointers in a constexpr array.
#define P4TBL_INDEX_ENTRY_CODEC(id, name)                                                 \
    {id,                                                                                  \
     [](uint32_t t, uint32_t i, uint8_t *, uint8_t *, void *d, void *m, bool f) {         \
         return name##_entry_write(t, i, P4TBL_AS(name##_actiondata_t, d),                \
                                   P4TBL_AS(name##_actiondata_t, m), f);                  \
     },                                                                                   \
     [](uint32_t t, uint32_t i, void *, void *, void *d, void *, bool f) {                \
         return name##_entry_read(t, i, P4TBL_AS(name##_actiondata_t, d), f);             \
     }},
// The flow tables share the codec of the flow table.
#define P4TBL_KEYED_ENTRY_WRITE(name, codec)                                              \
    [](uint32_t t, uint32_t i, uint8_t *k, uint8_t *y, void *d, void *m, bool f) {        \
        return codec##_entry_write(t, i, k, y, P4TBL_AS(name##_actiondata_t, d),          \
                                   P4TBL_AS(name##_actiondata_t, m), f);                  \
    }
// Hands the key record on for reading, but drops the mask and the TCAM argument.
#define P4TBL_HASH_ENTRY_CODEC(id, name)                                                  \
    {id, P4TBL_KEYED_ENTRY_WRITE(name, name),                                             \
     [](uint32_t t, uint32_t i, void *k, void *, void *d, void *, bool f) {               \
         return name##_entry_read(t, i, P4TBL_AS(name##_swkey_t, k),                      \
                                  P4TBL_AS(name##_actiondata_t, d), f);                   \
     }},
// The name is unused here: rows of this kind differ only in id, and the table id passed at run
// time tells the shared flow codec which table is meant.
#define P4TBL_WIDEKEY_ENTRY_CODEC(id, name)                                               \
    {id, P4TBL_KEYED_ENTRY_WRITE(flow, flow),                                             \
     [](uint32_t t, uint32_t i, void *k, void *, void *d, void *, bool f) {               \
         return flow_entry_read(t, i, P4TBL_AS(flow_swkey_t, k),                          \
                                P4TBL_AS(flow_actiondata_t, d), f);                       \
     }},
// The only kind whose reader also takes a key mask record and the TCAM argument.
#define P4TBL_TCAM_ENTRY_CODEC(id, name)                                                  \
    {id, P4TBL_KEYED_ENTRY_WRITE(name, name),                                             \
     [](uint32_t t, uint32_t i, void *k, void *km, void *d, void *a, bool f) {            \
         return name##_entry_read(t, i, P4TBL_AS(name##_swkey_t, k),                      \
                                  P4TBL_AS(name##_swkey_mask_t, km),                      \
                                  P4TBL_AS(name##_actiondata_t, d),                       \
                                  P4TBL_AS(uint8_t, a), f);                               \
     }},

// Indexed by table id; entry 0 is no table.
constexpr entry_codec_s entry_codecs[] = {
    {},
#define P4TBL_KIND(table, kind, ...)                                                      \
    P4TBL_BY_KIND(kind, P4TBL_INDEX_ENTRY_CODEC, P4TBL_HASH_ENTRY_CODEC,                  \
                  P4TBL_TCAM_ENTRY_CODEC,                                                 \
                  P4TBL_WIDEKEY_ENTRY_CODEC)(::p4tbl::table_id::table, table)
#include "vamir/p4tbl_desc.def"
};

static_assert(std::size(entry_codecs) == P4TBL_ID_TBLMAX);
// entry_codec picks a row by position. A row out of order would send a call to another table's
// codec, which would cast the records to the wrong types. Row 0 is skipped, as it has no codec.
static_assert([] {
    for (uint32_t id = P4TBL_ID_TBLMIN; id < P4TBL_ID_TBLMAX; id++) {
        if (entry_codecs[id].id != id) {
            return false;
        }
    }
    return true;
}(), "codecs in table id order");

const entry_codec_s *
entry_codec (uint32_t tableid)
{
    // The lookup is also the bounds check: the array is indexed only with an id that has a table,
    // and row 0 with its null functions is never handed out.
    return p4tbl::table(tableid) ? &entry_codecs[tableid] : nullptr;
}

bool
ternary (kind_e kind)
{
    return kind == kind_e::TCAM || kind == kind_e::OTCAM;
}

}    // namespace

void
p4pd_hwentry_query (uint32_t tableid, uint32_t *hwkey_len, uint32_t *hwkeymask_len,
                    uint32_t *hwactiondata_len)
{
    const p4tbl::table_s *t = p4tbl::table(tableid);
    if (t == nullptr) {
        // The lengths stay as the caller set them, and there is no error to see, so callers should
        // preset them to 0.
        return;
    }
    // An index table leaves hwkey_len unwritten, and the mask length is written for ternary tables
    // alone; the action data length is set for every known table.
    if (t->kind != kind_e::INDEX) {
        *hwkey_len = t->hwkey_bits;
    }
    if (ternary(t->kind)) {
        *hwkeymask_len = t->hwmask_bits;
    }
    *hwactiondata_len = t->hwdata_bits;
}

p4pd_error_t
p4pd_hwkey_hwmask_build (uint32_t tableid, void *swkey, void *swkey_mask, uint8_t *hwkey,
                         uint8_t *hwkey_y)
{
    const p4tbl::table_s *t = p4tbl::table(tableid);
    if (t == nullptr) {
        return P4PD_FAIL;
    }
    // Ternary tables must be picked out first, because the next branch would accept them too and
    // build a key without its mask image.
    if (ternary(t->kind)) {
        tcam_images_build(tableid, bytes(swkey), bytes(swkey_mask), hwkey, hwkey_y);
    } else if (t->kind != kind_e::INDEX) {
        // Leaves hwkey_y untouched. An index table reaches neither branch, and the call succeeds
        // without writing an image.
        key_image_build(tableid, bytes(swkey), hwkey);
    }
    return P4PD_SUCCESS;
}

uint64_t
p4pd_index_to_hwindex_map (uint32_t tableid, void *swkey)
{
    if (p4tbl::table(tableid) == nullptr || p4tbl::layouts[tableid].index_key.empty()) {
        // All ones means that there is no index: the table is unknown or its layout has no index
        // key.
        return ~uint64_t(0);
    }
    // The parts' low bits, concatenated; the record is little-endian.
    const uint8_t *record = bytes(swkey);
    uint64_t index = 0;
    for (const p4tbl::index_part_s &p : p4tbl::layouts[tableid].index_key) {
        uint64_t value = 0;
        // Puts the bytes together lowest first: 0x34, 0x12 become 0x1234.
        for (uint16_t i = 0; i < p4tbl::sw_field_bytes(p.bits); i++) {
            value |= uint64_t(record[p.offset + i]) << (8 * i);
        }
        // Earlier parts end up in the higher bits. Parts of 4 and 3 index bits with values 5 and 2
        // give (5 << 3) | 2 = 42; a second value of 10 gives the same, as only its low 3 bits
        // count.
        index = (index << p.index_bits) | (value & ((uint64_t(1) << p.index_bits) - 1));
    }
    return index;
}

p4pd_error_t
p4pd_entry_write_with_datamask (uint32_t tableid, uint32_t index, uint8_t *hwkey,
                                uint8_t *hwkey_y, void *actiondata, void *actiondata_mask,
                                bool flag)
{
    const entry_codec_s *c = entry_codec(tableid);
    // The typed wrapper runs only for a known table; other ids fail before any codec is called.
    return c ? c->write(tableid, index, hwkey, hwkey_y, actiondata, actiondata_mask, flag)
             : P4PD_FAIL;
}

p4pd_error_t
p4pd_entry_write (uint32_t tableid, uint32_t index, uint8_t *hwkey, uint8_t *hwkey_y,
                  void *actiondata, bool flag)
{
    // Takes the same path as a masked write, with a null data mask.
    return p4pd_entry_write_with_datamask(tableid, index, hwkey, hwkey_y, actiondata, nullptr,
                                          flag);
}

p4pd_error_t
p4pd_entry_install (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                    void *actiondata)
{
    // Sized by the library's entry buffer rather than by table, and zeroed, so bits that the
    // builder does not set go on as 0. For an index table both stay zero and its wrapper drops
    // them.
    uint8_t hwkey[WIDE_IMAGE_BYTES] = {};
    uint8_t hwkey_y[WIDE_IMAGE_BYTES] = {};
    // The result can be ignored: the build fails only for an id without a table, and the write
    // below refuses the same ids.
    p4pd_hwkey_hwmask_build(tableid, swkey, swkey_mask, hwkey, hwkey_y);
    return p4pd_entry_write_with_datamask(tableid, index, hwkey, hwkey_y, actiondata, nullptr,
                                          false);
}

p4pd_error_t
p4pd_entry_read (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                 void *actiondata, void *tcam_arg, bool flag)
{
    const entry_codec_s *c = entry_codec(tableid);
    // Which of the pointers are used depends on the kind: index tables fill actiondata alone, hash
    // and flow tables also take swkey, and TCAM tables take all four.
    return c ? c->read(tableid, index, swkey, swkey_mask, actiondata, tcam_arg, flag)
             : P4PD_FAIL;
}
