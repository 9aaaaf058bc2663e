// The hardware entry codecs of the pipeline's tables, one family of thin
// per-table functions over the layouts of the table description.
//
// Index tables, for each <table>:
//   <table>_entry_write   writes the record's entry at the index; a data
//                         mask (SRAM tables only) selects the bits to write
//   <table>_entry_read    reads the entry back into the record
//   <table>_actiondata_pack    the record's action fields into packed data;
//                              returns the table's action-data width
//   <table>_actiondata_unpack  clears the record and fills action 0 from
//                              packed data; returns the width
//   <table>_actiondata_decode  clears the record, stores the action id and
//                              fills that action's fields
//
// Keyed tables take the key as hardware images that the caller built
// (p4pd_hwkey_hwmask_build): hash writers copy the key image into the
// entry; TCAM writers write the action data (overflow TCAMs: behind their
// hash table's entries, at the index plus the table's data offset), then
// byte-reverse the caller's x and y images in place and write them. Keyed
// writers refuse a data mask. For each hash <table>:
//   <table>_entry_write, <table>_entry_read (key record and action data)
//   <table>_key_decode         the key record of an entry image; returns
//                              the key width it was given
//   <table>_actiondata_decode  as for index tables
// for each TCAM and overflow TCAM <table>:
//   <table>_entry_write, <table>_entry_read (key, key-mask record and
//                              action data)
//   <table>_hwkey_hwmask_decode  key and mask records of the x and y
//                                images: key = x AND NOT y, mask = x XOR y
//   <table>_actiondata_decode
// and the flow tables (ids 1 and 2) share the flow_ functions below.
//
// Writers and readers return 0, or -1 when the entry cannot be encoded,
// the chip refuses the call, or a read brings nothing back (the records
// it would fill stay as they were).
#pragma once

#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"
#include "vamir/p4pd_records.hpp"

// Selects, by a table's kind, the macro to apply to its row.
#define P4TBL_BY_KIND(kind, index, hash, tcam, widekey)                                   \
    P4TBL_BY_KIND_##kind(index, hash, tcam, widekey)
#define P4TBL_BY_KIND_INDEX(index, hash, tcam, widekey) index
#define P4TBL_BY_KIND_HASH(index, hash, tcam, widekey) hash
#define P4TBL_BY_KIND_OTCAM(index, hash, tcam, widekey) tcam
#define P4TBL_BY_KIND_TCAM(index, hash, tcam, widekey) tcam
#define P4TBL_BY_KIND_WIDEKEY_HASH(index, hash, tcam, widekey) widekey
#define P4TBL_NO_CODEC(id, name)

#define P4TBL_INDEX_CODEC_DECLS(id, name)                                                 \
    p4pd_error_t name##_entry_write(uint32_t tableid, uint32_t index,                     \
                                    name##_actiondata_t *actiondata,                      \
                                    name##_actiondata_t *actiondata_mask, bool flag);     \
    p4pd_error_t name##_entry_read(uint32_t tableid, uint32_t index,                      \
                                   name##_actiondata_t *actiondata, bool flag);           \
    uint32_t name##_actiondata_pack(name##_actiondata_t *actiondata, uint8_t *packed);    \
    uint32_t name##_actiondata_unpack(uint8_t *packed, name##_actiondata_t *actiondata);  \
    void name##_actiondata_decode(uint8_t action_id, uint8_t *packed,                     \
                                  name##_actiondata_t *actiondata);
#define P4TBL_KEYED_CODEC_DECLS(name)                                                     \
    p4pd_error_t name##_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwkey,     \
                                    uint8_t *hwkey_y, name##_actiondata_t *actiondata,    \
                                    name##_actiondata_t *actiondata_mask, bool flag);     \
    void name##_actiondata_decode(uint8_t action_id, uint8_t *packed,                     \
                                  name##_actiondata_t *actiondata);
#define P4TBL_HASH_CODEC_DECLS(id, name)                                                  \
    P4TBL_KEYED_CODEC_DECLS(name)                                                         \
    p4pd_error_t name##_entry_read(uint32_t tableid, uint32_t index,                      \
                                   name##_swkey_t *swkey, name##_actiondata_t *actiondata,\
                                   bool flag);                                            \
    uint32_t name##_key_decode(uint8_t *hwentry, uint32_t keylen, name##_swkey_t *swkey);
#define P4TBL_TCAM_CODEC_DECLS(id, name)                                                  \
    P4TBL_KEYED_CODEC_DECLS(name)                                                         \
    p4pd_error_t name##_entry_read(uint32_t tableid, uint32_t index,                      \
                                   name##_swkey_t *swkey, name##_swkey_mask_t *swkey_mask,\
                                   name##_actiondata_t *actiondata, uint8_t *tcam_arg,    \
                                   bool flag);                                            \
    uint32_t name##_hwkey_hwmask_decode(uint8_t *trit_x, uint8_t *trit_y, uint32_t keylen, \
                                        name##_swkey_t *swkey,                            \
                                        name##_swkey_mask_t *swkey_mask);
#define P4TBL_KIND(table, kind, ...)                                                      \
    P4TBL_BY_KIND(kind, P4TBL_INDEX_CODEC_DECLS, P4TBL_HASH_CODEC_DECLS,                  \
                  P4TBL_TCAM_CODEC_DECLS, P4TBL_NO_CODEC)(::p4tbl::table_id::table, table)
#include "vamir/p4tbl_desc.def"
#undef P4TBL_INDEX_CODEC_DECLS
#undef P4TBL_KEYED_CODEC_DECLS
#undef P4TBL_HASH_CODEC_DECLS
#undef P4TBL_TCAM_CODEC_DECLS

// The flow tables: a 640-bit key image (672 bits long: key bits 512 to
// 543 are where the entry keeps the first part of its action data), the
// single action 0; an entry of another action cannot be encoded.
p4pd_error_t flow_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwkey,
                              uint8_t *hwkey_y, flow_actiondata_t *actiondata,
                              flow_actiondata_t *actiondata_mask, bool flag);
p4pd_error_t flow_entry_read(uint32_t tableid, uint32_t index, flow_swkey_t *swkey,
                             flow_actiondata_t *actiondata, bool flag);
uint32_t flow_key_decode(uint8_t *hwentry, uint32_t keylen, flow_swkey_t *swkey);
// The action data from its two parts: the first 32 bits, then the rest.
void flow_actiondata_decode(uint8_t action_id, uint8_t *first, uint8_t *second,
                            flow_actiondata_t *actiondata);

// The TCAM x and y images of tunnel_terminate_v4 from its key and mask
// records; returns the key width, 120.
uint32_t tunnel_terminate_v4_hwkey_hwmask_build(tunnel_terminate_v4_swkey_t *swkey,
                                                tunnel_terminate_v4_swkey_mask_t *swkey_mask,
                                                uint8_t *hwkey, uint8_t *hwkey_y);
