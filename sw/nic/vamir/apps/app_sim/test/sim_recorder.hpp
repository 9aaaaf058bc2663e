// The device API and the table-level API as the set-up calls them, each
// call kept as one line of text and passed on to the live pipeline, but
// for one chosen call, which fails with a chosen result instead.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "api/impl/devapi_impl.hpp"
#include "sim_setup.hpp"

namespace sim_test {

// Keeps one text line for each call the set-up makes through the methods overridden in
// recording_devapi or the entries of RECORDED_TABLES, and lets a test make one of them fail. Each
// wrapper formats its arguments and hands the line, with a closure for the real call, to played(),
// which stores the line and then either runs the closure or returns the chosen error. Both
// wrappers share the single record behind recorder(), so device and table calls stand in the order
// they were made. Nothing here empties the record, so a test has to reset it before relying on its
// contents.
struct recorder_s {
    std::vector<std::string> calls;
    std::string fail_on;    // the first call whose line begins with it fails
    sdk::sdk_ret_t fail_ret = sdk::SDK_RET_HW_PROGRAM_ERR;
};

inline recorder_s &
recorder (void)
{
    // A static local of an inline function is one object for the whole program, so all sources
    // that include this header see the same record.
    static recorder_s r;
    return r;
}

// Stores the line before deciding the outcome, so a call made to fail is still recorded. With
// fail_on set to "output_mapping_create 17", the call for port 17 returns fail_ret without running
// live, while the calls before and after it go through.
template <typename Live>
sdk::sdk_ret_t
played (const std::string &line, Live live)
{
    recorder_s &r = recorder();
    r.calls.push_back(line);
    // Matching is by prefix: a bare operation name picks its first call whatever the arguments,
    // and "lif_add_vlan 3" also matches LIF 34. The check for empty is needed because an empty
    // prefix would match the very next line.
    if (!r.fail_on.empty() && line.compare(0, r.fail_on.size(), r.fail_on) == 0) {
        // Cleared so that a later call with the same line reaches live.
        r.fail_on.clear();
        return r.fail_ret;
    }
    return live();
}

// Declared apart from its body because GCC does not accept the attribute there on a definition. It
// makes the compiler check the arguments against the format.
inline std::string
text (const char *fmt, ...) __attribute__((format(printf, 1, 2)));

inline std::string
text (const char *fmt, ...)
{
    // Longer text is cut to 255 characters and the terminator.
    char buf[256];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

// Methods of the base class that are not overridden here run directly and leave no line.
class recording_devapi : public api::impl::vamir_devapi_impl {
public:
    using base = api::impl::vamir_devapi_impl;

    sdk::sdk_ret_t lif_init(sdk::platform::lif_info_s *i) override
    {
        // The line is formatted before the base call runs, so it shows the values as the caller
        // passed them.
        return played(text("lif_init %lu %s pinned 0x%x strip %u mac %02x:%02x:%02x:%02x:%02x:%02x",
                           static_cast<unsigned long>(i->lif_id), i->name,
                           i->pinned_uplink_port_num, i->vlan_strip_en, i->mac[0], i->mac[1],
                           i->mac[2], i->mac[3], i->mac[4], i->mac[5]),
                      [&] { return base::lif_init(i); });
    }
    sdk::sdk_ret_t lif_add_mac(uint32_t lif, uint64_t mac) override
    {
        return played(text("lif_add_mac %u 0x%012lx", lif, static_cast<unsigned long>(mac)),
                      [&] { return base::lif_add_mac(lif, mac); });
    }
    sdk::sdk_ret_t lif_add_vlan(uint32_t lif, uint32_t vlan) override
    {
        return played(text("lif_add_vlan %u %u", lif, vlan),
                      [&] { return base::lif_add_vlan(lif, vlan); });
    }
    sdk::sdk_ret_t lif_upd_vlan_offload(uint32_t lif, bool strip, bool insert) override
    {
        return played(text("lif_upd_vlan_offload %u %d %d", lif, strip, insert),
                      [&] { return base::lif_upd_vlan_offload(lif, strip, insert); });
    }
    sdk::sdk_ret_t lif_upd_rx_mode(uint32_t lif, bool b, bool m, bool p, bool v) override
    {
        return played(text("lif_upd_rx_mode %u %d %d %d %d", lif, b, m, p, v),
                      [&] { return base::lif_upd_rx_mode(lif, b, m, p, v); });
    }
};

// Bound to the live table and not to the g_sim_tables pointer the set-up calls through, so a
// recorded entry cannot end up calling itself.
inline const vamir_app::sim_tables_s &live = vamir_app::SIM_TABLES_LIVE;

// Used for create and update alike, so their lines differ only in op. The casts make each field
// match %u whatever its width.
inline std::string
output_text (const char *op, const qdx_tbl_output_mapping_spec_t *s)
{
    const auto m = s->action_params.output_mapping_a;
    return text("%s %u nports %u dst_lif %u app %u egress %u", op, unsigned(s->key.dst_lport),
                unsigned(m.nports), unsigned(m.dst_lif), unsigned(m.p4plus_app_id),
                unsigned(m.egress_port1));
}

// The entries are matched to the members of sim_tables_s by position. The create and update
// entries of one table have the same signature, so swapping them would still compile.
inline const vamir_app::sim_tables_s RECORDED_TABLES = {
    [](qdx_tbl_tunnel_terminate_v4_spec_t *s) {
        // The tunnel lines carry no key, so fail_on can only pick the first call of an operation
        // here.
        return played("tunnel_terminate_v4_create",
                      [&] { return live.tunnel_terminate_v4_create(s); });
    },
    [](tunnel_terminate_v4_swkey_t *k, qdx_tbl_tunnel_terminate_v4_spec_t *s) {
        return played("tunnel_terminate_v4_read",
                      [&] { return live.tunnel_terminate_v4_read(k, s); });
    },
    [](tunnel_terminate_v4_swkey_t *k) {
        return played("tunnel_terminate_v4_delete",
                      [&] { return live.tunnel_terminate_v4_delete(k); });
    },
    [](qdx_tbl_lif_mapping_spec_t *s) {
        return played(text("lif_mapping_create %u src_lport %u", unsigned(s->key.lif_id),
                           unsigned(s->action_params.lif_mapping.src_lport)),
                      [&] { return live.lif_mapping_create(s); });
    },
    [](qdx_tbl_lif_mapping_spec_t *s) {
        return played(text("lif_mapping_update %u src_lport %u", unsigned(s->key.lif_id),
                           unsigned(s->action_params.lif_mapping.src_lport)),
                      [&] { return live.lif_mapping_update(s); });
    },
    [](qdx_tbl_lif_qzn_mapping_spec_t *s) {
        const auto m = s->action_params.lif_qzn_mapping;
        return played(text("lif_qzn_mapping_create %u src_lport %u rep_lport %u fwd_mode %u",
                           unsigned(s->key.lif_id), unsigned(m.src_lport),
                           unsigned(m.rep_lport), unsigned(m.fwd_mode)),
                      [&] { return live.lif_qzn_mapping_create(s); });
    },
    [](qdx_tbl_output_mapping_spec_t *s) {
        return played(output_text("output_mapping_create", s),
                      [&] { return live.output_mapping_create(s); });
    },
    [](output_mapping_index_key_t *k, qdx_tbl_output_mapping_spec_t *s) {
        // Only the key is recorded, since the spec is filled by the read that has yet to run.
        return played(text("output_mapping_read %u", unsigned(k->dst_lport)),
                      [&] { return live.output_mapping_read(k, s); });
    },
    [](qdx_tbl_output_mapping_spec_t *s) {
        return played(output_text("output_mapping_update", s),
                      [&] { return live.output_mapping_update(s); });
    },
    [](qdx_tbl_flow_spec_t *s) {
        return played(text("flow_create flow_idx %u",
                           unsigned(s->action_params.flow_hash.flow_idx)),
                      [&] { return live.flow_create(s); });
    },
    [](qdx_tbl_flow_info_spec_t *s) {
        return played(text("flow_info_create %u dst_lport %u",
                           unsigned(s->key.hdr_p4i_to_p4e_flow_idx),
                           unsigned(s->action_params.flow_info_a.dst_lport)),
                      [&] { return live.flow_info_create(s); });
    },
};

}    // namespace sim_test
