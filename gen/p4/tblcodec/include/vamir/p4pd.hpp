// The pipeline's P4 tables by id and name, their actions, the name and
// record-size arrays that the table-map loader reads, and the entry
// operations by table id.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4_table_owners.hpp"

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

// Bytes that an action name needs, its NUL included.
constexpr size_t P4PD_ACTION_NAME_MAX_LEN = 58;

// Indexed by table id; zero until the two preparation calls have run.
extern char p4pd_tbl_names[P4TBL_ID_TBLMAX][P4PD_TBL_NAME_MAX_LEN];
extern uint16_t p4pd_tbl_swkey_size[P4TBL_ID_TBLMAX];
extern uint16_t p4pd_tbl_sw_action_data_size[P4TBL_ID_TBLMAX];

// The preparation calls (sdk/lib/p4/p4_table_owners.hpp) fill entries 1 to
// 48 of the name array and of the two size arrays.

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

// The entry operations by table id are those of every table owner, in
// sdk/lib/p4/p4_table_owners.hpp.
