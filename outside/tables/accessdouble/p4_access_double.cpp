/*
 * Replaces the table access functions with ones that work on a log in memory. Writes append to
 * g_writes, reads search it, and key building copies the software key unchanged. Record sizes come
 * from the table properties, so load_table_map must succeed before entries are written.
 */
#include "p4_access_double.hpp"

#include <cstring>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4_global.hpp"

namespace p4_double {

std::vector<write_s> g_writes;
uint32_t g_fail_writes;

bool
load_table_map (void)
{
    p4pd_cfg_t cfg{"vamir/p4_table_map.json", "vamir", nullptr, nullptr, CONF_DIR};
    return p4pd_init(&cfg) == P4PD_SUCCESS;
}

void
reset (void)
{
    g_writes.clear();
    g_fail_writes = 0;
}

}    // namespace p4_double

using p4_double::g_fail_writes;
using p4_double::g_writes;

namespace {

uint16_t
record_size (uint32_t tableid, bool key)
{
    p4pd_table_properties_t *p = nullptr;
    p4pd_table_properties_get(tableid, &p);
    // An id without properties leaves p null and gives size 0, so nothing is copied for it.
    return p ? (key ? p->swkey_size : p->sw_action_data_size) : 0;
}

}    // namespace

p4pd_error_t
p4pd_global_entry_write_with_datamask (uint32_t tableid, uint32_t index, uint8_t *hwkey,
                                       uint8_t *hwkey_y, void *actiondata,
                                       void *actiondata_mask, bool)
{
    // A write made to fail uses up one count and is not recorded, so a later read still finds the
    // older data.
    if (g_fail_writes) {
        g_fail_writes--;
        return P4PD_FAIL;
    }
    p4_double::write_s w{tableid, index, {}, hwkey_y != nullptr, {}, actiondata_mask != nullptr};
    if (hwkey) {
        // Copies 128 bytes whatever the table's key size, so callers must pass a buffer at least
        // that long.
        w.hwkey.assign(hwkey, hwkey + 128);
    }
    auto *data = static_cast<uint8_t *>(actiondata);
    w.data.assign(data, data + record_size(tableid, false));
    g_writes.push_back(std::move(w));
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_global_entry_write (uint32_t tableid, uint32_t index, uint8_t *hwkey, uint8_t *hwkey_y,
                         void *actiondata, bool flag)
{
    return p4pd_global_entry_write_with_datamask(tableid, index, hwkey, hwkey_y, actiondata,
                                                 nullptr, flag);
}

p4pd_error_t
p4pd_global_entry_read (uint32_t tableid, uint32_t index, void *, void *, void *actiondata,
                        void *, bool)
{
    // Searches from the newest write back, because rewriting an index appends a record rather than
    // replacing the old one.
    for (auto w = g_writes.rbegin(); w != g_writes.rend(); ++w) {
        if (w->table_id == tableid && w->index == index) {
            memcpy(actiondata, w->data.data(), w->data.size());
            return P4PD_SUCCESS;
        }
    }
    return P4PD_FAIL;
}

p4pd_error_t
p4pd_global_hwkey_hwmask_build (uint32_t tableid, void *swkey, void *swkey_mask,
                                uint8_t *hwkey, uint8_t *hwkey_y)
{
    uint16_t n = record_size(tableid, true);
    memcpy(hwkey, swkey, n);
    // Without a mask hwkey_y is left untouched, so it may then be null.
    if (swkey_mask) {
        memcpy(hwkey_y, swkey_mask, n);
    }
    return P4PD_SUCCESS;
}
