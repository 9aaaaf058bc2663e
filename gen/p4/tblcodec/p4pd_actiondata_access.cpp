// Fields of action-data records by number, for generic callers that do not
// know a table's records: the application's data field and the hardware
// fields of the actions that the table description names.
#include <cstring>

#include "p4pd_codec_common.hpp"
#include "vamir/p4pd.hpp"

namespace {

using p4tbl::appdata_s;
using p4tbl::field_s;
using p4tbl::codec::bytes;

// The accessible fields of a table, or null.
const appdata_s *
table_appdata (uint32_t tableid)
{
    if (p4tbl::table(tableid) == nullptr) {
        return nullptr;
    }
    const appdata_s &a = p4tbl::layouts[tableid].appdata;
    return a.described ? &a : nullptr;
}

// The accessible fields of one action of a table, or null.
const appdata_s *
action_appdata (uint32_t tableid, uint8_t actionid)
{
    const appdata_s *a = table_appdata(tableid);
    return a && a->action_id == actionid ? a : nullptr;
}

const field_s *
hwfield (uint32_t tableid, uint8_t actionid, uint32_t field)
{
    const appdata_s *a = action_appdata(tableid, actionid);
    return a && field < a->hwfields.size() ? &a->hwfields[field] : nullptr;
}

uint32_t
record_bytes (const field_s &f)
{
    return p4tbl::sw_field_bytes(f.bits);
}

}    // namespace

uint32_t
p4pd_actiondata_appdata_size_get (uint32_t tableid, uint8_t actionid)
{
    const appdata_s *a = action_appdata(tableid, actionid);
    return a ? record_bytes(a->appdata) : 0;
}

p4pd_error_t
p4pd_actiondata_appdata_set (uint32_t tableid, uint8_t actionid, void *appdata,
                             void *actiondata)
{
    const appdata_s *a = action_appdata(tableid, actionid);
    if (a == nullptr) {
        return P4PD_FAIL;
    }
    memcpy(bytes(actiondata) + a->appdata.offset, appdata, record_bytes(a->appdata));
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_actiondata_appdata_get (uint32_t tableid, uint8_t actionid, void *appdata,
                             void *actiondata)
{
    const appdata_s *a = action_appdata(tableid, actionid);
    if (a == nullptr) {
        return P4PD_FAIL;
    }
    memcpy(appdata, bytes(actiondata) + a->appdata.offset, record_bytes(a->appdata));
    return P4PD_SUCCESS;
}

uint32_t
p4pd_actiondata_hwfields_count_get (uint32_t tableid, uint8_t actionid)
{
    const appdata_s *a = action_appdata(tableid, actionid);
    return a ? static_cast<uint32_t>(a->hwfields.size()) : 0;
}

// The record takes the action id even when the field cannot be set.
p4pd_error_t
p4pd_actiondata_hwfield_set (uint32_t tableid, uint8_t actionid, uint32_t field,
                             uint8_t *value, void *actiondata)
{
    if (table_appdata(tableid) == nullptr) {
        return P4PD_FAIL;
    }
    bytes(actiondata)[0] = actionid;
    const field_s *f = hwfield(tableid, actionid, field);
    if (f == nullptr) {
        return P4PD_FAIL;
    }
    memcpy(bytes(actiondata) + f->offset, value, record_bytes(*f));
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_actiondata_hwfield_get (uint32_t tableid, uint8_t actionid, uint32_t field,
                             uint8_t *value, void *actiondata)
{
    const field_s *f = hwfield(tableid, actionid, field);
    if (f == nullptr) {
        return P4PD_FAIL;
    }
    memcpy(value, bytes(actiondata) + f->offset, record_bytes(*f));
    return P4PD_SUCCESS;
}
