/*
 * Reads a keyed table's sizes from the table map and writes single entries or empty rows to the
 * chip. load must succeed before the other two are used, since they trace with the name it sets.
 * Each write goes to the table id passed in, which need not be the loaded table_id, and a failed
 * chip call comes back as SDK_RET_HW_PROGRAM_ERR.
 */
#include "sdk/table/keyed_table.hpp"

#include <cstring>

#include "sdk/trace.hpp"

namespace sdk::table {

bool
keyed_table_s::load (uint32_t id, uint32_t size_override, bool trace)
{
    p4pd_table_properties_t *props = table_properties(id);
    // The upper bounds let callers hold a key, mask or data record in a stack buffer of
    // RECORD_MAX_BYTES.
    if (props == nullptr || props->swkey_size == 0 || props->sw_action_data_size == 0 ||
        props->sw_action_data_size > RECORD_MAX_BYTES || props->swkey_size > RECORD_MAX_BYTES) {
        SDK_TRACE_ERR("table %u: no keyed table in the table map", id);
        return false;
    }
    table_id = id;
    name = props->table_name;
    // An override of zero keeps the map's own size.
    num_entries = size_override ? size_override : props->num_entries;
    key_len = props->swkey_size;
    data_len = props->sw_action_data_size;
    entry_trace_en = trace;
    return num_entries != 0;
}

sdk_ret_t
keyed_table_s::program (uint32_t id, uint32_t index, void *key, void *mask, void *data) const
{
    uint8_t hwkey[HW_KEY_MAX_BYTES] = {};
    uint8_t hwkey_y[HW_KEY_MAX_BYTES] = {};
    // A failed build short-circuits, so no write follows it; without a mask the y image is not
    // passed on.
    if (p4pd_global_hwkey_hwmask_build(id, key, mask, hwkey, hwkey_y) != P4PD_SUCCESS ||
        p4pd_global_entry_write(id, index, hwkey, mask ? hwkey_y : nullptr, data, false) !=
            P4PD_SUCCESS) {
        SDK_TRACE_ERR("%s: programming table %u at index %u failed", name, id, index);
        return SDK_RET_HW_PROGRAM_ERR;
    }
    if (entry_trace_en) {
        SDK_TRACE_DEBUG("%s: programmed table %u at index %u", name, id, index);
    }
    return SDK_RET_OK;
}

sdk_ret_t
keyed_table_s::program_empty (uint32_t id, uint32_t index, bool tcam) const
{
    // A TCAM row whose x and y bits are all ones matches no key.
    uint8_t x[HW_KEY_MAX_BYTES];
    uint8_t y[HW_KEY_MAX_BYTES];
    memset(x, tcam ? 0xFF : 0, sizeof(x));
    memset(y, tcam ? 0xFF : 0, sizeof(y));
    uint8_t data[RECORD_MAX_BYTES] = {};
    if (p4pd_global_entry_write(id, index, x, tcam ? y : nullptr, data, false) !=
        P4PD_SUCCESS) {
        SDK_TRACE_ERR("%s: clearing table %u at index %u failed", name, id, index);
        return SDK_RET_HW_PROGRAM_ERR;
    }
    if (entry_trace_en) {
        SDK_TRACE_DEBUG("%s: cleared table %u at index %u", name, id, index);
    }
    return SDK_RET_OK;
}

}    // namespace sdk::table
