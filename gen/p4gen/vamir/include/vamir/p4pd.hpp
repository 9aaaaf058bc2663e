// The pipeline's P4 tables by id and name, their actions, the name and
// record-size arrays that the table-map loader reads, and the entry
// operations by table id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"

// Table ids: P4TBL_ID_ and the table name in capitals. P4TBL_ID_TBLMAX is
// one past the last table; it is the multicast replication table, which
// another library serves.
enum p4pd_table_ids_enum : uint32_t {
    P4TBL_ID_TBLMIN = 1,
#define P4TBL_BEGIN(id, name, NAME) P4TBL_ID_##NAME = id,
#include "vamir/p4tbl_desc.def"
    P4TBL_ID_TBLMAX = 49,
};

// The same ids by table name, for the rows of the description that name
// their table but not its id.
namespace p4tbl::table_id {
enum : uint32_t {
#define P4TBL_BEGIN(id, name, NAME) name = id,
#include "vamir/p4tbl_desc.def"
};
}    // namespace p4tbl::table_id

// Action ids, per table, numbered from 0 in the table's order.
#define P4TBL_BEGIN(id, name, ...) enum name##_actions_enum : uint8_t {
#define P4TBL_ACTION(table, id, name, ...) __VA_OPT__(__VA_ARGS__ = id, )
#define P4TBL_END(table) };
#include "vamir/p4tbl_desc.def"

// Bytes of one entry of p4pd_tbl_names.
constexpr size_t P4PD_TBL_NAME_MAX_LEN = 80;
// Bytes that an action name needs, its NUL included.
constexpr size_t P4PD_ACTION_NAME_MAX_LEN = 58;

// Indexed by table id; zero until the two preparation calls have run.
extern char p4pd_tbl_names[P4TBL_ID_TBLMAX][P4PD_TBL_NAME_MAX_LEN];
extern uint16_t p4pd_tbl_swkey_size[P4TBL_ID_TBLMAX];
extern uint16_t p4pd_tbl_sw_action_data_size[P4TBL_ID_TBLMAX];

// Fill entries 1 to 48 of the name array and of the two size arrays.
void p4pd_prep_p4tbl_names(void);
void p4pd_prep_p4tbl_sw_struct_sizes(void);

uint32_t p4pd_tableid_min_get(void);
uint32_t p4pd_tableid_max_get(void);

// The number of actions of a table; 0 for an id without a table.
uint32_t p4pd_get_max_action_id(uint32_t tableid);
// Names into a buffer of P4PD_ACTION_NAME_MAX_LEN bytes; "" when the table
// or the action does not exist.
void p4pd_get_action_name(uint32_t tableid, int actionid, char *action_name);
// "<table>_error"; "" for an id without a table.
void p4pd_get_error_action_name(uint32_t tableid, char *action_name);

// The pipeline has no error programs and no stage error actions: these
// clear the caller's buffer of len bytes.
void p4pd_get_ingress_error_program(char *name, size_t len);
void p4pd_get_egress_error_program(char *name, size_t len);
void p4pd_get_ingress_stage_error_action(uint32_t stage, char *name, size_t len);
void p4pd_get_egress_stage_error_action(uint32_t stage, char *name, size_t len);

// Entries by table id. Key images (hwkey, and hwkey_y, the key-mask image)
// are caller buffers; software records are the tables' key, key-mask and
// action-data records. The trailing flag, and tcam_arg of a read, go to the
// chip programming layer unchanged. Ids without a table give -1.

// Widths in bits of a table's hardware key, key mask and action data; only
// the widths that the table's kind has are written.
void p4pd_hwentry_query(uint32_t tableid, uint32_t *hwkey_len, uint32_t *hwkeymask_len,
                        uint32_t *hwactiondata_len);
// The key images of a software key and key mask.
p4pd_error_t p4pd_hwkey_hwmask_build(uint32_t tableid, void *swkey, void *swkey_mask,
                                     uint8_t *hwkey, uint8_t *hwkey_y);
// The hardware index of an index table's key record; all ones for a table
// without index mapping.
uint64_t p4pd_index_to_hwindex_map(uint32_t tableid, void *swkey);
// A null actiondata_mask writes the whole entry.
p4pd_error_t p4pd_entry_write_with_datamask(uint32_t tableid, uint32_t index, uint8_t *hwkey,
                                            uint8_t *hwkey_y, void *actiondata,
                                            void *actiondata_mask, bool flag);
p4pd_error_t p4pd_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwkey,
                              uint8_t *hwkey_y, void *actiondata, bool flag);
// Builds the key images from the software records and writes the entry.
p4pd_error_t p4pd_entry_install(uint32_t tableid, uint32_t index, void *swkey,
                                void *swkey_mask, void *actiondata);
p4pd_error_t p4pd_entry_read(uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                             void *actiondata, void *tcam_arg, bool flag);

// One entry, given as its software records, as text in the caller's buffer.
p4pd_error_t p4pd_table_ds_decoded_string_get(uint32_t tableid, uint32_t index, void *swkey,
                                              void *swkey_mask, void *actiondata,
                                              char *buffer, uint16_t buffer_len);

// Fields of an action-data record by index, and its application data.
uint32_t p4pd_actiondata_appdata_size_get(uint32_t tableid, uint8_t actionid);
p4pd_error_t p4pd_actiondata_appdata_set(uint32_t tableid, uint8_t actionid, void *appdata,
                                         void *actiondata);
p4pd_error_t p4pd_actiondata_appdata_get(uint32_t tableid, uint8_t actionid, void *appdata,
                                         void *actiondata);
uint32_t p4pd_actiondata_hwfields_count_get(uint32_t tableid, uint8_t actionid);
p4pd_error_t p4pd_actiondata_hwfield_set(uint32_t tableid, uint8_t actionid, uint32_t field,
                                         uint8_t *value, void *actiondata);
p4pd_error_t p4pd_actiondata_hwfield_get(uint32_t tableid, uint8_t actionid, uint32_t field,
                                         uint8_t *value, void *actiondata);
