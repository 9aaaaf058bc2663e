// One entry given as its software records, as text: the table and index,
// the key fields (with their masks for TCAM tables) and the action with its
// fields.
#include "p4pd_text.hpp"

namespace {

using p4tbl::kind_e;

constexpr p4tbl::text::style_s software_style = {
    "%s%s : 0x%x\n", "%s%s : 0x", "%02x", "%02x", "Action : %s\n",
};

const uint8_t *
bytes (const void *record)
{
    return static_cast<const uint8_t *>(record);
}

}    // namespace

p4pd_error_t
p4pd_table_ds_decoded_string_get (uint32_t tableid, uint32_t index, void *swkey,
                                  void *swkey_mask, void *actiondata, char *buffer,
                                  uint16_t buffer_len)
{
    p4tbl::text::text_out out(buffer, buffer_len);
    if (!out.put("Table Entry Fields\n")) {
        return P4PD_SUCCESS;
    }
    const p4tbl::table_s *table = p4tbl::table(tableid);
    if (table == nullptr) {
        return P4PD_FAIL;
    }
    if (!out.put("Table : %s, Index : 0x%x/%u\n", p4tbl::text::table_enumerator(tableid), index,
                 index)) {
        return P4PD_SUCCESS;
    }
    bool hash = table->kind == kind_e::WIDEKEY_HASH || table->kind == kind_e::HASH;
    bool tcam = table->kind == kind_e::OTCAM || table->kind == kind_e::TCAM;
    if (hash && swkey == nullptr) {
        return P4PD_SUCCESS;
    }
    // A TCAM key without its mask says nothing of what matches: no key.
    if (hash || (tcam && swkey && swkey_mask)) {
        if (!out.put("Key :\n") ||
            !p4tbl::text::put_key(out, software_style, tableid, bytes(swkey),
                                  tcam ? bytes(swkey_mask) : nullptr)) {
            return P4PD_SUCCESS;
        }
    }
    if (actiondata) {
        p4tbl::text::put_action(out, software_style, tableid, bytes(actiondata));
    }
    return P4PD_SUCCESS;
}
