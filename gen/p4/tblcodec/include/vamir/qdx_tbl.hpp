// The table-level API: create, read, update, delete and find single
// entries of the pipeline's tables by their key, one C function per table
// and operation, named qdx_tbl_<table>_<op>; all generated from the table
// description.
//
//   create(spec)       adds the entry of spec
//   read(key, info)    writes the entry's action_id and action_params into
//                      info and leaves the rest of info as it was, so key
//                      may point into info's own key
//   update(spec)       replaces the entry's data
//   delete(key)        removes the entry
//   find(key)          0 when the entry exists, 4 when it does not
//   table_clear()      not supported: 255
//
// Results: 0; 2 for a null argument or an index table key beyond the
// table; 9 when create, update or delete fail in the table; 15 when read
// fails (an absent entry included) or find fails otherwise. Failures are
// logged through g_trace_cb, an absent entry's find is not.
//
// Threads: every function may be called from any thread. Each holds its
// table's lock for the whole call (one lock a table; table_clear takes
// none), so that a read on a gRPC thread sees an entry as it was before or
// after a change from the device manager's thread, never halfway. A
// sequence of calls (a find, then a create) is not atomic: whoever writes
// a table keeps its sequences from overlapping another writer's. The
// table objects underneath (qdx_tbl_impl_state) take no lock: who works on
// them directly must be alone on that table, as the bring-up is.
#pragma once

#include <cstdint>
#include <type_traits>

#include "sdk/sdk_ret.hpp"
#include "sdk/trace.hpp"
#include "vamir/p4pd_records.hpp"

namespace p4tbl {

// A field of a flow key record: as in the table records, but fields of up
// to 64 bits are integers.
template <unsigned Bits>
using flow_key_field_t = std::conditional_t<(Bits > 32 && Bits <= 64), uint64_t, sw_field_t<Bits>>;

}    // namespace p4tbl

// The flow table's key: the fields of flow_swkey_t, the MAC addresses as
// 64-bit integers whose low 48 bits hold the address.
#define P4KEY(name, bits, at) ::p4tbl::flow_key_field_t<bits> name;
struct __attribute__((packed)) qdx_tbl_flow_key_t {
    P4TBL_FLOW_KEY
};
#undef P4KEY

// The key record that an engine's tables are looked up by.
#define QDX_TBL_KEY_directmap(table) table##_index_key_t
#define QDX_TBL_KEY_slhash(table) table##_swkey_t
#define QDX_TBL_KEY_sltcam(table) table##_swkey_t
#define QDX_TBL_KEY_flow_hash(table) qdx_tbl_flow_key_t

// What a TCAM entry adds to its spec: the key's mask, used when valid.
#define QDX_TBL_MASK_directmap(table)
#define QDX_TBL_MASK_slhash(table)
#define QDX_TBL_MASK_flow_hash(table)
#define QDX_TBL_MASK_sltcam(table)                                                        \
    uint8_t key_mask_valid;                                                               \
    table##_swkey_mask_t key_mask;

// qdx_tbl_<table>_spec_t: an entry as the API takes and returns it; its
// action_params are the bytes of the action-data record after the action id.
#define P4TBL_API(table, NAME, engine)                                                    \
    struct __attribute__((packed)) qdx_tbl_##table##_spec_t {                             \
        uint8_t action_id;                                                                \
        QDX_TBL_KEY_##engine(table) key;                                                  \
        QDX_TBL_MASK_##engine(table)                                                      \
        decltype(table##_actiondata_t::action_params) action_params;                      \
    };
#include "vamir/p4tbl_desc.def"

extern "C" {
#define P4TBL_API(table, NAME, engine)                                                    \
    sdk::sdk_ret_t qdx_tbl_##table##_create(qdx_tbl_##table##_spec_t *spec);              \
    sdk::sdk_ret_t qdx_tbl_##table##_read(QDX_TBL_KEY_##engine(table) *key,               \
                                          qdx_tbl_##table##_spec_t *info);                \
    sdk::sdk_ret_t qdx_tbl_##table##_update(qdx_tbl_##table##_spec_t *spec);              \
    sdk::sdk_ret_t qdx_tbl_##table##_delete(QDX_TBL_KEY_##engine(table) *key);            \
    sdk::sdk_ret_t qdx_tbl_##table##_find(QDX_TBL_KEY_##engine(table) *key);              \
    sdk::sdk_ret_t qdx_tbl_##table##_table_clear(void);
#include "vamir/p4tbl_desc.def"
}
