// Debug entry access on software records: entries written and read back
// through generic access, read entries printed, records copied out of a
// debug response buffer.
#include "vamir/p4pd_debug.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "sdk/lib/p4/p4_global.hpp"
#include "vamir/p4tbl_desc.hpp"

namespace {

using p4tbl::kind_e;

// Where the records of an entry lie in its slot.
constexpr size_t SLOT_KEY_AT = 0, SLOT_KEY_MASK_AT = 128, SLOT_ACTIONDATA_AT = 256;
constexpr size_t MSG_BYTES = P4PD_DEBUG_SLOTS * P4PD_DEBUG_SLOT_BYTES;
// As the index of p4pd_entry_read, asks for a listing of the whole table instead of one entry.
constexpr uint32_t EVERY_ENTRY = 0xFFFFFFFF;
constexpr size_t TEXT_BYTES = 2048;
// The flow tables' key builder writes up to key bit 671, beyond the key
// width that the query reports.
constexpr size_t FLOW_KEY_IMAGE_BYTES = 84;

constexpr bool
records_fit_their_slots (void)
{
    for (const p4tbl::table_s &t : p4tbl::tables) {
        // With parts at 0, 128 and 256, a key and its mask may take 128 bytes each and the action
        // data the rest of the slot. p4pd_entry_populate copies by these sizes without checking
        // them again.
        if (t.swkey_size > SLOT_KEY_MASK_AT - SLOT_KEY_AT ||
            t.swkey_size > SLOT_ACTIONDATA_AT - SLOT_KEY_MASK_AT ||
            t.swdata_size > P4PD_DEBUG_SLOT_BYTES - SLOT_ACTIONDATA_AT) {
            return false;
        }
    }
    return true;
}
static_assert(records_fit_their_slots());

bool
is_keyed (const p4tbl::table_s &t)
{
    return t.kind != kind_e::INDEX;
}

bool
is_tcam (const p4tbl::table_s &t)
{
    return t.kind == kind_e::OTCAM || t.kind == kind_e::TCAM;
}

std::unique_ptr<uint8_t[]>
zeroed_image (size_t bytes)
{
    // The trailing parentheses zero the bytes, and nothrow turns a failed allocation into null. A
    // size of 0 still gives a non-null pointer, so a table without a mask passes the caller's null
    // check.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]());
}

}    // namespace

void *
allocate_debug_response_msg (void)
{
    // Zeroed, so slots that nobody fills read as zero records. The caller owns the block and
    // returns it through free_debug_response_msg; a null from a failed allocation is refused by
    // p4pd_entry_populate.
    return calloc(1, MSG_BYTES);
}

void
free_debug_response_msg (void *msg)
{
    free(msg);
}

p4pd_error_t
p4pd_entry_populate (uint32_t tableid, void *swkey, void *swkey_mask, void *actiondata,
                     void *msg, int slot)
{
    const p4tbl::table_s *t = p4tbl::table(tableid);
    // The slot is checked before it enters the address calculation below.
    if (msg == nullptr || t == nullptr || slot < 0 || slot >= P4PD_DEBUG_SLOTS) {
        return P4PD_FAIL;
    }
    const uint8_t *base = static_cast<const uint8_t *>(msg) + P4PD_DEBUG_SLOT_BYTES * slot;
    // swkey is left untouched for an index table, and swkey_mask for anything but a TCAM table, so
    // callers may pass null there; actiondata is always written.
    if (is_keyed(*t)) {
        memcpy(swkey, base + SLOT_KEY_AT, t->swkey_size);
    }
    if (is_tcam(*t)) {
        memcpy(swkey_mask, base + SLOT_KEY_MASK_AT, t->swkey_size);
    }
    memcpy(actiondata, base + SLOT_ACTIONDATA_AT, t->swdata_size);
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_entry_write (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                  void *actiondata)
{
    const p4tbl::table_s *t = p4tbl::table(tableid);
    if (t == nullptr) {
        return P4PD_FAIL;
    }
    void *key = is_keyed(*t) ? swkey : nullptr;
    void *key_mask = is_tcam(*t) ? swkey_mask : nullptr;

    // The zeros matter: p4pd_hwentry_query leaves the key length of an index table and the mask
    // length of a table without masks as it finds them.
    uint32_t key_bits = 0, key_mask_bits = 0, data_bits = 0;
    p4pd_hwentry_query(tableid, &key_bits, &key_mask_bits, &data_bits);
    size_t key_bytes = (key_bits + 7) / 8;
    // Key bit 671 lies in byte 83, so the builder needs 84 bytes even where the reported width
    // rounds up to fewer.
    if (t->kind == kind_e::WIDEKEY_HASH && key_bytes < FLOW_KEY_IMAGE_BYTES) {
        key_bytes = FLOW_KEY_IMAGE_BYTES;
    }
    std::unique_ptr<uint8_t[]> hwkey = zeroed_image(key_bytes);
    std::unique_ptr<uint8_t[]> hwkey_y = zeroed_image((key_mask_bits + 7) / 8);
    if (!hwkey || !hwkey_y) {
        return P4PD_FAIL;
    }
    p4pd_error_t ret = p4pd_hwkey_hwmask_build(tableid, key, key_mask, hwkey.get(), hwkey_y.get());
    if (ret == P4PD_SUCCESS) {
        // Written only once the key images are built; they are freed on return, whatever the
        // result.
        ret = p4pd_global_entry_write(tableid, index, hwkey.get(), hwkey_y.get(), actiondata,
                                      false);
    }
    return ret;
}

p4pd_error_t
p4pd_entry_read (uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                 void *actiondata, void *, int *)
{
    // For EVERY_ENTRY, index + 1 wraps to 0; the branch below replaces both bounds before the loop
    // uses them.
    uint32_t first = index, end = index + 1;
    bool every = index == EVERY_ENTRY;
    if (every) {
        p4pd_table_properties_t *props = nullptr;
        if (p4pd_global_table_properties_get(tableid, &props) != P4PD_SUCCESS) {
            return P4PD_FAIL;
        }
        first = 0;
        end = props->num_entries;
    }
    for (uint32_t i = first; i < end; i++) {
        // Each pass reads into the same caller records, so after a listing they hold what the last
        // reads left there, not the whole table.
        if (p4pd_global_entry_read(tableid, i, swkey, swkey_mask, actiondata, nullptr, true) !=
            P4PD_SUCCESS) {
            // A listing skips the entries that read nothing (the chip holds
            // none there) rather than end at the first of them.
            if (every) {
                continue;
            }
            return P4PD_FAIL;
        }
        // Cleared on each pass, so no text of the previous entry can show through.
        char text[TEXT_BYTES] = {};
        p4pd_global_table_ds_decoded_string_get(tableid, i, swkey, swkey_mask, actiondata, text,
                                                sizeof(text));
        printf("%s\n", text);
    }
    fflush(stdout);
    // A listing succeeds even if it skipped entries; only a single read reports an entry that
    // could not be read.
    return P4PD_SUCCESS;
}

void
p4pd_register_entry_read (std::string, std::string, std::string)
{
}

void
p4pd_register_list (std::string, std::string, std::string)
{
}
