// What the owners of table ids provide to the table access: the table code
// of the P4 pipeline and of the three P4+ DMA programs (receive DMA,
// transmit DMA, sxdma) defines these, and registers them with the table
// access (p4pd_table_owner_register); generic access and the table-map
// loaders call them through the registered records. The owners' libraries
// sit above this one, so this library loads without them (the bit helpers'
// users) and asserts when it reaches an owner that has not registered.
//
// Entries by table id: key images (hwkey, and hwkey_y, the key-mask image)
// are caller buffers; software records are the tables' key, key-mask and
// action-data records. The trailing flag, and tcam_arg of a read, go to the
// chip programming layer unchanged. Ids without a table give -1.
//   hwentry_query            widths in bits of a table's hardware key, key
//                            mask and action data; only the widths that the
//                            table's kind has are written
//   hwkey_hwmask_build       the key images of a software key and key mask
//   entry_write_with_datamask  a null actiondata_mask writes the whole entry
//   entry_install            builds the key images from the software records
//                            and writes the entry
//   table_ds_decoded_string_get  one entry, given as its software records,
//                            as text in the caller's buffer
//   actiondata_*             fields of an action-data record by index, and
//                            its application data
#pragma once

#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"

// Bytes of one entry of a table code's name array.
constexpr uint32_t P4PD_TBL_NAME_MAX_LEN = 80;
constexpr uint32_t P4PLUSPD_TBL_NAME_MAX_LEN = P4PD_TBL_NAME_MAX_LEN;

// The lowest id of the pipeline's own tables that has a name.
constexpr uint32_t P4PD_FIRST_NAMED_TABLE_ID = 1;

// The operations of one table code, under its prefix: X(result, prefix,
// name, parameters). KEYED lists what only the pipeline and the receive and
// transmit programs have.
#define P4PD_TABLE_CODE_ENTRY_OPS(X, pfx)                                                 \
    X(void, pfx, prep_p4tbl_names, (void))                                                \
    X(void, pfx, prep_p4tbl_sw_struct_sizes, (void))                                      \
    X(uint32_t, pfx, tableid_min_get, (void))                                             \
    X(uint32_t, pfx, tableid_max_get, (void))                                             \
    X(void, pfx, hwentry_query,                                                           \
      (uint32_t tableid, uint32_t * hwkey_len, uint32_t * hwkeymask_len,                  \
       uint32_t * hwactiondata_len))                                                      \
    X(p4pd_error_t, pfx, entry_write,                                                     \
      (uint32_t tableid, uint32_t index, uint8_t * hwkey, uint8_t * hwkey_y,              \
       void *actiondata, bool flag))                                                      \
    X(p4pd_error_t, pfx, entry_write_with_datamask,                                       \
      (uint32_t tableid, uint32_t index, uint8_t * hwkey, uint8_t * hwkey_y,              \
       void *actiondata, void *actiondata_mask, bool flag))                               \
    X(p4pd_error_t, pfx, entry_read,                                                      \
      (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask, void *actiondata, \
       void *tcam_arg, bool flag))                                                        \
    X(p4pd_error_t, pfx, table_ds_decoded_string_get,                                     \
      (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask, void *actiondata, \
       char *buffer, uint16_t buffer_len))
#define P4PD_TABLE_CODE_KEYED_OPS(X, pfx)                                                 \
    X(p4pd_error_t, pfx, entry_install,                                                   \
      (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask, void *actiondata)) \
    X(p4pd_error_t, pfx, hwkey_hwmask_build,                                              \
      (uint32_t tableid, void *swkey, void *swkey_mask, uint8_t *hwkey, uint8_t *hwkey_y)) \
    X(uint32_t, pfx, actiondata_appdata_size_get, (uint32_t tableid, uint8_t actionid))   \
    X(p4pd_error_t, pfx, actiondata_appdata_set,                                          \
      (uint32_t tableid, uint8_t actionid, void *appdata, void *actiondata))              \
    X(p4pd_error_t, pfx, actiondata_appdata_get,                                          \
      (uint32_t tableid, uint8_t actionid, void *appdata, void *actiondata))              \
    X(p4pd_error_t, pfx, actiondata_hwfield_set,                                          \
      (uint32_t tableid, uint8_t actionid, uint32_t field, uint8_t *value,                \
       void *actiondata))                                                                 \
    X(p4pd_error_t, pfx, actiondata_hwfield_get,                                          \
      (uint32_t tableid, uint8_t actionid, uint32_t field, uint8_t *value,                \
       void *actiondata))

// Every operation of every owner, and each owner's name and record-size
// arrays (indexed by table id, tableid_max_get() entries, zero until the
// two preparation calls have run): X(result, prefix, name, parameters) and
// A(name prefix).
#define P4PD_TABLE_OWNERS(X, A)                                                           \
    P4PD_TABLE_CODE_ENTRY_OPS(X, p4pd_)                                                   \
    P4PD_TABLE_CODE_KEYED_OPS(X, p4pd_)                                                   \
    A(p4pd_)                                                                              \
    P4PD_TABLE_CODE_ENTRY_OPS(X, p4pd_rxdma_)                                             \
    P4PD_TABLE_CODE_KEYED_OPS(X, p4pd_rxdma_)                                             \
    A(p4pd_rxdma_)                                                                        \
    P4PD_TABLE_CODE_ENTRY_OPS(X, p4pd_txdma_)                                             \
    P4PD_TABLE_CODE_KEYED_OPS(X, p4pd_txdma_)                                             \
    A(p4pd_txdma_)                                                                        \
    P4PD_TABLE_CODE_ENTRY_OPS(X, p4pd_sxdma_)                                             \
    A(p4pd_sxdma_)

#define P4PD_DECLARE_OP(result, pfx, name, params) result pfx##name params;
#define P4PD_DECLARE_ARRAYS(pfx)                                                          \
    extern char pfx##tbl_names[][P4PD_TBL_NAME_MAX_LEN];                                  \
    extern uint16_t pfx##tbl_swkey_size[];                                                \
    extern uint16_t pfx##tbl_sw_action_data_size[];
P4PD_TABLE_OWNERS(P4PD_DECLARE_OP, P4PD_DECLARE_ARRAYS)
#undef P4PD_DECLARE_OP
#undef P4PD_DECLARE_ARRAYS

// The owners of table ids, in the order generic access tries their ranges.
enum p4pd_table_owner_e : uint32_t {
    P4PD_OWNER_P4,
    P4PD_OWNER_RXDMA,
    P4PD_OWNER_TXDMA,
    P4PD_OWNER_SXDMA,
    P4PD_OWNER_COUNT,
};

// One owner's table code as it registers: its operations (the keyed ones
// null for an owner without them) and its arrays.
#define P4PD_OWNER_FIELD(result, pfx, name, params) result(*name) params = nullptr;
struct p4pd_table_owner_s {
    P4PD_TABLE_CODE_ENTRY_OPS(P4PD_OWNER_FIELD, )
    P4PD_TABLE_CODE_KEYED_OPS(P4PD_OWNER_FIELD, )
    char (*tbl_names)[P4PD_TBL_NAME_MAX_LEN] = nullptr;
    uint16_t *tbl_swkey_size = nullptr;
    uint16_t *tbl_sw_action_data_size = nullptr;
};
#undef P4PD_OWNER_FIELD

// Each owner's table code registers itself when its library loads (before
// main runs), so that a process has exactly the owners it loads; the table
// access and the map loaders reach an owner only through its record. The
// record must outlive the process's use of the table access. A second
// registration of an owner replaces the first. The owner's id range is
// taken once, here.
void p4pd_table_owner_register(p4pd_table_owner_e owner, const p4pd_table_owner_s *code);
// The record an owner registered; null when its table code is not loaded.
const p4pd_table_owner_s *p4pd_table_owner(p4pd_table_owner_e owner);

// The record of the table code under prefix pfx, with or without the keyed
// operations, for the owner's own registration.
#define P4PD_OWNER_INIT(result, pfx, name, params) .name = pfx##name,
#define P4PD_TABLE_OWNER_ARRAYS(pfx)                                                      \
    .tbl_names = pfx##tbl_names, .tbl_swkey_size = pfx##tbl_swkey_size,                   \
    .tbl_sw_action_data_size = pfx##tbl_sw_action_data_size
#define P4PD_TABLE_OWNER_RECORD(pfx)                                                      \
    p4pd_table_owner_s                                                                    \
    {                                                                                     \
        P4PD_TABLE_CODE_ENTRY_OPS(P4PD_OWNER_INIT, pfx)                                   \
        P4PD_TABLE_CODE_KEYED_OPS(P4PD_OWNER_INIT, pfx) P4PD_TABLE_OWNER_ARRAYS(pfx)      \
    }
#define P4PD_TABLE_OWNER_RECORD_UNKEYED(pfx)                                              \
    p4pd_table_owner_s                                                                    \
    {                                                                                     \
        P4PD_TABLE_CODE_ENTRY_OPS(P4PD_OWNER_INIT, pfx) P4PD_TABLE_OWNER_ARRAYS(pfx)      \
    }
// In the owner's library, once: registers the record (one of the two above)
// as the owner's when the library loads.
#define P4PD_TABLE_OWNER_REGISTER(owner, record)                                          \
    namespace {                                                                           \
    constexpr p4pd_table_owner_s owner_record = record;                                   \
    [[gnu::constructor]] void                                                             \
    owner_register(void)                                                                  \
    {                                                                                     \
        p4pd_table_owner_register(owner, &owner_record);                                  \
    }                                                                                     \
    }

// The pipeline's table code also maps an index table's key record to its
// hardware index (all ones for a table without index mapping) and counts
// an action's hardware fields; nothing here calls these.
uint64_t p4pd_index_to_hwindex_map(uint32_t tableid, void *swkey);
uint32_t p4pd_actiondata_hwfields_count_get(uint32_t tableid, uint8_t actionid);
