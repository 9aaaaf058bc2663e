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
// Writers and readers return 0, or -1 when the entry cannot be encoded or
// the chip refuses the call.
#pragma once

#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"
#include "vamir/p4pd_records.hpp"

// Selects the rows of one table kind.
#define P4TBL_KIND_WIDEKEY_HASH(...)
#define P4TBL_KIND_HASH(...)
#define P4TBL_KIND_OTCAM(...)
#define P4TBL_KIND_TCAM(...)
#define P4TBL_KIND_INDEX(...) __VA_ARGS__

#define P4TBL_INDEX_CODEC_DECLS(name)                                                     \
    p4pd_error_t name##_entry_write(uint32_t tableid, uint32_t index,                     \
                                    name##_actiondata_t *actiondata,                      \
                                    name##_actiondata_t *actiondata_mask, bool flag);     \
    p4pd_error_t name##_entry_read(uint32_t tableid, uint32_t index,                      \
                                   name##_actiondata_t *actiondata, bool flag);           \
    uint32_t name##_actiondata_pack(name##_actiondata_t *actiondata, uint8_t *packed);    \
    uint32_t name##_actiondata_unpack(uint8_t *packed, name##_actiondata_t *actiondata);  \
    void name##_actiondata_decode(uint8_t action_id, uint8_t *packed,                     \
                                  name##_actiondata_t *actiondata);
#define P4TBL_BEGIN(id, name, NAME, kind, ...) P4TBL_KIND_##kind(P4TBL_INDEX_CODEC_DECLS(name))
#include "vamir/p4tbl_desc.def"
#undef P4TBL_INDEX_CODEC_DECLS
