// The P4+ programs' table code on the simulated chip, and its call log.
#include "p4plus/p4plus_program.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "p4plus/p4plussim.hpp"
#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "sdk/lib/p4/p4_utils.hpp"

namespace p4plussim {

namespace {

// One lock covers both the flag and the list, so a call is never added between a reset's clearing
// and its switching off.
struct log_s {
    std::mutex lock;
    bool on = false;
    std::vector<call_s> calls;
} g_log;

// Chip images are whole 16-bit units.
uint16_t
image_bits (const table_s &t)
{
    // Rounds up to the next 16 bits: 5 bytes are 40 bits, (40 + 15) / 16 gives 3 units, so 48.
    return static_cast<uint16_t>((t.swdata_size * 8 + 15) / 16 * 16);
}

// The table's property record, from its program's table map.
p4pd_table_properties_t *
properties (uint32_t tableid)
{
    p4pd_table_properties_t *p = nullptr;
    return p4pd_global_table_properties_get(tableid, &p) == P4PD_SUCCESS ? p : nullptr;
}

}    // namespace

void
log_start (void)
{
    std::lock_guard guard(g_log.lock);
    g_log.calls.clear();
    g_log.on = true;
}

std::vector<call_s>
calls (void)
{
    std::lock_guard guard(g_log.lock);
    // The copy is made under the lock, so the caller can walk it while other threads go on
    // recording.
    return g_log.calls;
}

void
reset (void)
{
    std::lock_guard guard(g_log.lock);
    g_log.calls.clear();
    g_log.on = false;
}

void
record (const char *fn, uint32_t tableid, uint32_t index)
{
    std::lock_guard guard(g_log.lock);
    if (g_log.on) {
        g_log.calls.push_back({fn, tableid, index});
    }
}

const table_s *
program::table (uint32_t id) const
{
    // The result points into the program's own table array; an unknown id gives null.
    auto t = std::find_if(tables_.begin(), tables_.end(),
                          [id](const table_s &t) { return t.id == id; });
    return t == tables_.end() ? nullptr : &*t;
}

void
program::prep_names (char (*names)[P4PLUSPD_TBL_NAME_MAX_LEN]) const
{
    for (const table_s &t : tables_) {
        // Rows are indexed by table id, so the caller's array must reach the highest one. The last
        // byte of a row is left alone: a name that fills the rest ends there only if the caller
        // zeroed the array.
        strncpy(names[t.id], t.name, P4PLUSPD_TBL_NAME_MAX_LEN - 1);
    }
}

void
program::prep_sizes (uint16_t *swkey_size, uint16_t *swdata_size) const
{
    for (const table_s &t : tables_) {
        swkey_size[t.id] = t.swkey_size;
        swdata_size[t.id] = t.swdata_size;
    }
}

void
program::hwentry_query (const char *fn, uint32_t tableid, uint32_t *hwactiondata_len) const
{
    record(fn, tableid);
    // An unknown id leaves the output untouched. The length is in bits without the rounding of
    // image_bits(): 5 bytes give 40, not 48.
    if (const table_s *t = table(tableid)) {
        *hwactiondata_len = 8u * t->swdata_size;
    }
}

// SRAM images travel byte-reversed over their length, HBM images as they
// are; HBM entries take no data mask.
p4pd_error_t
program::write (const table_s &t, uint32_t index, void *actiondata, void *actiondata_mask,
                bool flag) const
{
    p4pd_table_properties_t *p = properties(t.id);
    if (p == nullptr || (actiondata == nullptr && t.swdata_size)) {
        return P4PD_FAIL;
    }
    // Zeroed because the image can be longer than the record: a 5-byte record travels as 6 bytes,
    // the last one zero.
    uint8_t image[MAX_ENTRY_BYTES] = {}, mask[MAX_ENTRY_BYTES] = {};
    uint16_t bits = image_bits(t);
    if (t.swdata_size) {
        memcpy(image, actiondata, t.swdata_size);
    }
    sdk::sdk_ret_t ret;
    if (p->has_hbm) {
        ret = sdk::asic::pd::asicpd_hbm_table_entry_write(t.id, index, image, 0, bits);
    } else {
        // Reversal covers the padding too, so record bytes A B C D E go out as 0 E D C B A. The
        // mask is turned the same way to keep each mask byte over its data byte.
        p4pd_utils_swizzle_bytes(image, bits);
        if (actiondata_mask) {
            memcpy(mask, actiondata_mask, t.swdata_size);
            p4pd_utils_swizzle_bytes(mask, bits);
        }
        ret = sdk::asic::pd::asicpd_table_entry_write(t.id, index, image, bits,
                                                      actiondata_mask ? mask : nullptr, flag);
    }
    return ret == sdk::SDK_RET_OK ? P4PD_SUCCESS : P4PD_FAIL;
}

p4pd_error_t
program::entry_write (const char *fn, uint32_t tableid, uint32_t index, void *actiondata,
                      void *actiondata_mask, bool flag) const
{
    record(fn, tableid, index);
    const table_s *t = table(tableid);
    return t ? write(*t, index, actiondata, actiondata_mask, flag) : P4PD_FAIL;
}

p4pd_error_t
program::entry_install (const char *fn, uint32_t tableid, uint32_t index,
                        void *actiondata) const
{
    record(fn, tableid, index);
    const table_s *t = table(tableid);
    // Same path as entry_write(), with no mask and the flag off.
    return t ? write(*t, index, actiondata, nullptr, false) : P4PD_FAIL;
}

// An entry never written reads as zeros, as the chip's cleared memory does.
p4pd_error_t
program::entry_read (const char *fn, uint32_t tableid, uint32_t index, void *actiondata,
                     bool flag) const
{
    record(fn, tableid, index);
    const table_s *t = table(tableid);
    // An unknown table makes p null as well, so the test below stops before it dereferences t.
    p4pd_table_properties_t *p = t ? properties(tableid) : nullptr;
    if (p == nullptr || (actiondata == nullptr && t->swdata_size)) {
        return P4PD_FAIL;
    }
    uint8_t image[1024] = {};
    uint16_t bits = 0;
    sdk::sdk_ret_t ret;
    if (p->has_hbm) {
        ret = sdk::asic::pd::asicpd_hbm_table_entry_read(tableid, index, image, &bits);
    } else {
        ret = sdk::asic::pd::asicpd_table_entry_read(tableid, index, image, &bits, flag);
        // Undoes the reversal over the length the read reported: 0 E D C B A turns back into A B C
        // D E 0, and the copy below drops the padding.
        p4pd_utils_swizzle_bytes(image, bits);
    }
    if (ret != sdk::SDK_RET_OK && ret != sdk::SDK_RET_ENTRY_NOT_FOUND) {
        return P4PD_FAIL;
    }
    if (t->swdata_size) {
        memcpy(actiondata, image, t->swdata_size);
    }
    return P4PD_SUCCESS;
}

p4pd_error_t
program::decoded_string (const char *fn, uint32_t tableid, uint32_t index,
                         const void *actiondata, char *buffer, uint16_t len) const
{
    record(fn, tableid, index);
    // With len 0 the buffer is never touched. Otherwise it is cleared before the lookup, so an
    // unknown id leaves an empty string.
    if (len) {
        memset(buffer, 0, len);
    }
    const table_s *t = table(tableid);
    if (t == nullptr) {
        return P4PD_FAIL;
    }
    char line[128];
    snprintf(line, sizeof(line), "Table : %s, Index : 0x%x/%u\n", t->name, index, index);
    // Gathered in a string because the hex digits of a 64-byte record alone would overflow line.
    std::string text = line;
    if (actiondata) {
        text += "Action data : 0x";
        for (uint32_t i = 0; i < t->swdata_size; i++) {
            snprintf(line, sizeof(line), "%02x", static_cast<const uint8_t *>(actiondata)[i]);
            text += line;
        }
        text += "\n";
    }
    if (len) {
        // Text that does not fit is cut to len - 1 characters, and the call still succeeds.
        snprintf(buffer, len, "%s", text.c_str());
    }
    return P4PD_SUCCESS;
}

p4pd_error_t
program::hwkey_build (const char *fn, uint32_t tableid) const
{
    record(fn, tableid);
    // Only the table id is checked.
    return table(tableid) ? P4PD_SUCCESS : P4PD_FAIL;
}

}    // namespace p4plussim
