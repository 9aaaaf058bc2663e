// Compile-time checks of the table description: every layout agrees with
// the catalogue's widths and sizes and with the image conventions, so a
// mistyped row stops the build instead of corrupting entries.
#include <cstddef>

#include "vamir/p4tbl_layout.hpp"

namespace p4tbl {

namespace {

constexpr bool
keyed (const table_s &t)
{
    return t.kind != kind_e::INDEX;
}

constexpr bool
ternary (const table_s &t)
{
    return t.kind == kind_e::TCAM || t.kind == kind_e::OTCAM;
}

// The widest action's packed data fills the table's action-data width.
constexpr bool
data_widths_match (const table_s &t, const layout_s &l)
{
    uint32_t widest = 0;
    for (std::span<const field_s> fields : l.actions) {
        widest = packed_bits(fields) > widest ? packed_bits(fields) : widest;
    }
    return l.actions.size() == t.num_actions && widest == t.hwdata_bits;
}

// The entry is the pc, or the key, then the data, rounded up to 16 bits.
constexpr bool
entry_lengths_match (const table_s &t, const layout_s &l)
{
    const entry_s &e = l.entry;
    uint32_t end = l.split.first_bits
                       ? l.split.second_start + t.hwdata_bits - l.split.first_bits
                       : e.data_start + t.hwdata_bits;
    uint32_t start = t.action_pc                                            ? 8
                     : t.kind == kind_e::HASH || t.kind == kind_e::OTCAM ? l.key.bits
                                                                          : 0;
    return e.described && e.bits == round_up_16(end) &&
           (l.split.first_bits || e.data_start == start);
}

// Key pieces cover each field's bits once, no two fields share a bit, and
// all lie in the key image (the wide flow key reaches into the entry
// beyond its nominal width, around the first part of the action data).
constexpr bool
key_pieces_fit (const layout_s &l)
{
    uint32_t image_bits = l.key.bits > l.entry.bits ? l.key.bits : l.entry.bits;
    bool used[1024] = {};
    for (const key_field_s &f : l.key.fields) {
        uint32_t covered = 0;
        for (uint8_t i = 0; i < f.npieces; i++) {
            const key_piece_s &p = f.pieces[i];
            uint32_t last = uint32_t(p.at) + p.hi - p.lo;
            if (p.hi < p.lo || p.hi >= f.bits || last >= image_bits) {
                return false;
            }
            for (uint32_t b = p.at; b <= last; b++) {
                if (used[b]) {
                    return false;
                }
                used[b] = true;
            }
            covered += p.hi - p.lo + 1u;
        }
        if (covered != f.bits) {
            return false;
        }
    }
    return true;
}

constexpr bool
keys_match (const table_s &t, const layout_s &l)
{
    if (!keyed(t)) {
        return l.key.bits == 0 && l.tcam.bits == 0;
    }
    const key_field_s &last = l.key.fields.back();
    bool tcam_ok = ternary(t) ? l.tcam.bits == (l.key.bits & ~15u) + 16 &&
                                    l.tcam.bits == t.hwkey_bits && l.tcam.bits == t.hwmask_bits
                              : l.tcam.bits == 0;
    return l.key.ternary == ternary(t) && tcam_ok && key_pieces_fit(l) &&
           last.offset + sw_field_bytes(last.bits) == t.swkey_size;
}

constexpr bool
every_table (bool (*check)(const table_s &, const layout_s &))
{
    for (uint32_t id = P4TBL_ID_TBLMIN; id < P4TBL_ID_TBLMAX; id++) {
        if (!check(tables[id], layouts[id])) {
            return false;
        }
    }
    return true;
}

static_assert(every_table(data_widths_match), "action fields fill the data width");
static_assert(every_table(entry_lengths_match), "entry lengths and data starts");
static_assert(every_table(keys_match), "key layouts, TCAM widths and key records");

// Offsets that callers and other tools rely on.
static_assert(offsetof(flow_swkey_t, metadata_flow_key_vni) == 19);
static_assert(offsetof(flow_swkey_t, metadata_flow_key_sip) == 61);
static_assert(offsetof(flow_actiondata_t, action_params.flow_hash.entry_valid) == 58);
static_assert(offsetof(registered_mac_actiondata_t, action_params.registered_mac.dst_qid) == 3);
static_assert(offsetof(tunnel_terminate_v6_swkey_t, ipv6_1_dstAddr) == 17);
static_assert(offsetof(tunnel_terminate_v6_swkey_mask_t, ipv6_1_dstAddr_mask) == 17);
static_assert(offsetof(lif_mapping_actiondata_t, action_params.lif_mapping.skip_ukuc_repl) == 11);
static_assert(offsetof(flow_info_actiondata_t, action_params.flow_info_a.mirror_egress) == 63);
static_assert(offsetof(conntrack_ingress_actiondata_t,
                       action_params.conntrack_ingress_full.ct_log) == 26);
static_assert(sizeof(conntrack_ingress_conntrack_ingress_sloppy_t) == 25);
static_assert(offsetof(mirror_rewrite_l3_actiondata_t, action_params.mirror_rewrite_l3_a.trun_len) ==
              64);
static_assert(offsetof(mirror_rewrite_l3_actiondata_t, action_params.mirror_rewrite_l3_a.spare2) ==
              66);
static_assert(offsetof(tunnel_encap_actiondata_t, action_params.tunnel_encap_a.__pad_0) == 21);
static_assert(sizeof(flow_key_native_nop_t) == 1, "an action without fields takes one byte");
static_assert(std::is_same_v<decltype(mirror_rewrite_l3_mirror_rewrite_l3_a_t::spare2), uint8_t[7]>);
static_assert(std::is_same_v<decltype(flow_swkey_t::metadata_flow_key_vni), uint32_t>);

}    // namespace

}    // namespace p4tbl
