// The uplink and flow topology of the simulation: the mapping of the
// uplink-side test LIF and hosts 1 and 2, the output mappings of the
// logical ports, one flow and its information, in this order.
#include <cstdio>
#include <functional>
#include <vector>

#include "app_sim/program_kyv_rss.hpp"
#include "qdx/trace_cb.hpp"
#include "sim_setup.hpp"
#include "vamir_app/app_options.hpp"

namespace vamir_app {

namespace {

// Writes a fixed sequence of table rows and stops at the first that fails. rows() looks up the LIF
// ids and packs each write as a closure together with the LIF it depends on and its failure texts.
// program_uplink_flow then takes the rows in order, checks the LIF, runs the write and, on an
// error, logs the row's line and the table's line before returning it. Rows already written are
// not undone. The writes go through g_sim_tables, so they reach whichever table set it points to.
constexpr uint32_t UPLINK_LPORT = 1;
// Ports 17, 18 and 19 each tie two rows together: one names the port as rep_lport of a LIF, the
// other uses it as the key of an output mapping. Port 19 is used only when g_kyv_hw_mode is set.
constexpr uint32_t HOST1_REP_LPORT = 17;
constexpr uint32_t PORT_REP_LPORT = 18;
constexpr uint32_t HOST2_REP_LPORT = 19;
constexpr uint32_t FWD_MODE = 1;
constexpr uint32_t EGRESS_UPLINK = 1;
constexpr uint32_t EGRESS_HOST = 5;
constexpr uint32_t APP_ID_CLASSIC = 1;
// Both the result of the flow row and the key of the flow information row, which have to agree.
constexpr uint32_t FLOW_IDX = 5;
constexpr uint32_t FLOW_KEY_TYPE = 3;
constexpr uint64_t FLOW_DMAC = 0x000102030405;
constexpr uint64_t FLOW_SMAC = 0x00060708090A;

// One row: what it writes, the LIF it must have, its failure line (with
// the row's value, when it has one, then the error) and its table's line.
struct row_s {
    std::function<sdk::sdk_ret_t(void)> write;
    uint32_t lif_id;
    // Null for a row that depends on no LIF, which skips the check of lif_id.
    const char *ifname;
    // A printf format read at run time, so the compiler does not check it. It must take value and
    // then the error when has_value is set, and the error alone otherwise.
    const char *fail;
    bool has_value;
    uint32_t value;
    const char *table_fail;
};

constexpr char LIF_MAPPING_FAIL[] = "Failed in programming lif mapping table, err %u";
constexpr char OUTPUT_MAPPING_FAIL[] = "Failed in programming output mapping table, err %u";
constexpr char FLOW_FAIL[] = "Failed in programming flow table, err %u";

// The caller passes create or update as op, since both take the same spec. Ids are narrowed to 16
// bits, so one above 65535 would lose its upper bits.
sdk::sdk_ret_t
lif_mapping (sdk::sdk_ret_t (*op)(qdx_tbl_lif_mapping_spec_t *), uint32_t lif_id,
             uint32_t src_lport)
{
    qdx_tbl_lif_mapping_spec_t spec = {};
    spec.key.lif_id = static_cast<uint16_t>(lif_id);
    spec.action_params.lif_mapping.src_lport = static_cast<uint16_t>(src_lport);
    return op(&spec);
}

// The mapping of a host LIF to its logical port from the LIF store.
sdk::sdk_ret_t
host_lif_mapping (uint32_t lif_id)
{
    uint32_t lport;
    // Looked up when the row runs, not when the list is built. A failed lookup is returned as the
    // row's error and lport is then not read.
    sdk::sdk_ret_t ret = host_lif_lport(lif_id, &lport);
    return ret != sdk::SDK_RET_OK ? ret
                                  : lif_mapping(g_sim_tables->lif_mapping_create, lif_id, lport);
}

sdk::sdk_ret_t
lif_qzn_mapping (uint32_t lif_id, uint32_t src_lport, uint32_t rep_lport)
{
    qdx_tbl_lif_qzn_mapping_spec_t spec = {};
    spec.key.lif_id = static_cast<uint16_t>(lif_id);
    auto &m = spec.action_params.lif_qzn_mapping;
    m.src_lport = static_cast<uint16_t>(src_lport);
    m.rep_lport = static_cast<uint16_t>(rep_lport);
    m.fwd_mode = FWD_MODE;
    return g_sim_tables->lif_qzn_mapping_create(&spec);
}

// Fields not set here stay zero. The app id and egress port are narrowed to 8 bits.
sdk::sdk_ret_t
output_mapping (sdk::sdk_ret_t (*op)(qdx_tbl_output_mapping_spec_t *), uint32_t dst_lport,
                uint32_t dst_lif, uint32_t app_id, uint32_t egress_port)
{
    qdx_tbl_output_mapping_spec_t spec = {};
    spec.key.dst_lport = static_cast<uint16_t>(dst_lport);
    auto &m = spec.action_params.output_mapping_a;
    m.nports = 1;
    m.dst_lif = static_cast<uint16_t>(dst_lif);
    m.p4plus_app_id = static_cast<uint8_t>(app_id);
    m.egress_port1 = static_cast<uint8_t>(egress_port);
    return op(&spec);
}

sdk::sdk_ret_t
flow (void)
{
    qdx_tbl_flow_spec_t spec = {};
    spec.key.metadata_flow_key_vlan = 1;
    spec.key.metadata_flow_key_port_id = 1;
    spec.key.metadata_flow_key_ktype = FLOW_KEY_TYPE;
    spec.key.metadata_flow_key_dmac = FLOW_DMAC;
    spec.key.metadata_flow_key_smac = FLOW_SMAC;
    spec.action_params.flow_hash.flow_idx = FLOW_IDX;
    return g_sim_tables->flow_create(&spec);
}

sdk::sdk_ret_t
flow_info (void)
{
    qdx_tbl_flow_info_spec_t spec = {};
    spec.key.hdr_p4i_to_p4e_flow_idx = FLOW_IDX;
    // The keys form a chain: the flow gives index 5, index 5 gives port 1, and port 1 is the
    // output mapping updated in row 7.
    spec.action_params.flow_info_a.dst_lport = UPLINK_LPORT;
    return g_sim_tables->flow_info_create(&spec);
}

// Gives 11 rows, or 12 on the pass-through hardware. The closures capture by value, so they hold
// their own copy of the file name and ids and stay usable after this returns.
std::vector<row_s>
rows (const std::string &f)
{
    // 0 when the interface is not found. The list is still built, and the id is checked only when
    // its row is reached, after the earlier rows have been written.
    const uint32_t intf = lif_id_from_test_cfg(UPLINK_TEST_IF, f);
    const uint32_t host1 = host_lif_id(1, f);
    const uint32_t host2 = host_lif_id(2, f);
    const uint32_t host4 = host_lif_id(4, f);
    // Row 8 serves host 1 on the pass-through hardware, host 2 otherwise.
    const uint32_t rep_host = g_kyv_hw_mode ? host1 : host2;
    // The index is the host number less one. It has to switch together with rep_host, because the
    // id is checked along with this name.
    const char *rep_host_if = HOST_IF_NAMES[g_kyv_hw_mode ? 0 : 1];
    std::vector<row_s> r = {
        {[=] { return lif_mapping(g_sim_tables->lif_mapping_update, intf, UPLINK_LPORT); }, intf,
         UPLINK_TEST_IF, "Failed in updating lif mapping src lif 1 (mac0), err %u", false, 0,
         LIF_MAPPING_FAIL},
        {[=] { return lif_qzn_mapping(intf, UPLINK_LPORT, PORT_REP_LPORT); }, intf,
         UPLINK_TEST_IF, "Failed in lif qzn create src lif 1 (mac0), err %u", false, 0,
         LIF_MAPPING_FAIL},
        {[=] { return host_lif_mapping(host1); }, host1, HOST_IF_NAMES[0],
         "Failed in updating lif mapping src lif %u (host), err %u", true, host1,
         LIF_MAPPING_FAIL},
        {[=] { return host_lif_mapping(host2); }, host2, HOST_IF_NAMES[1],
         "Failed in lif mapping create src lif %u (host), err %u", true, host2, LIF_MAPPING_FAIL},
        {[=] { return lif_qzn_mapping(host1, 0, HOST1_REP_LPORT); }, host1, HOST_IF_NAMES[0],
         "Failed in lif qzn create src lif %u (host), err %u", true, host1, LIF_MAPPING_FAIL},
        {[=] {
             // Host 2 gets its own port 19 on the pass-through hardware, where row 8 gives port 17
             // to host 1. Otherwise it is represented by the uplink port 1.
             return lif_qzn_mapping(host2, UPLINK_LPORT,
                                    g_kyv_hw_mode ? HOST2_REP_LPORT : UPLINK_LPORT);
         },
         host2, HOST_IF_NAMES[1], "Failed in lif qzn create src lif %u (host), err %u", true,
         host2, LIF_MAPPING_FAIL},
        {[=] {
             return output_mapping(g_sim_tables->output_mapping_update, UPLINK_LPORT, intf, 0,
                                   EGRESS_UPLINK);
         },
         intf, UPLINK_TEST_IF,
         "Failed in output mapping update src lif dst_lport %d (mac1), err %u", true,
         UPLINK_LPORT, OUTPUT_MAPPING_FAIL},
        {[=] {
             // The app id is read from the device file inside the closure, so that lookup and its
             // log lines happen only once the LIF has passed its check.
             return output_mapping(g_sim_tables->output_mapping_create, HOST1_REP_LPORT, rep_host,
                                   kyv_app_id_from_test_cfg(rep_host, f), EGRESS_HOST);
         },
         rep_host, rep_host_if, "Failed in output mapping create dst_lport %d (host), err %u",
         true, HOST1_REP_LPORT, OUTPUT_MAPPING_FAIL},
        {[=] {
             // Host 4 gets app id 1 whatever "kyv" says in the device file.
             return output_mapping(g_sim_tables->output_mapping_create, PORT_REP_LPORT, host4,
                                   APP_ID_CLASSIC, EGRESS_HOST);
         },
         host4, HOST_IF_NAMES[3],
         "Failed in output mapping create dst_lport %d (port-representor), err %u", true,
         PORT_REP_LPORT, OUTPUT_MAPPING_FAIL},
    };
    // Without this row port 19, named as rep_lport in row 6, would have no output mapping from
    // this list.
    if (g_kyv_hw_mode) {
        r.push_back({[=] {
                         return output_mapping(g_sim_tables->output_mapping_create,
                                               HOST2_REP_LPORT, host2,
                                               kyv_app_id_from_test_cfg(host2, f), EGRESS_HOST);
                     },
                     host2, HOST_IF_NAMES[1],
                     "Failed in output mapping create dst_lport %d (host), err %u", true,
                     HOST2_REP_LPORT, OUTPUT_MAPPING_FAIL});
    }
    r.push_back({flow, 0, nullptr, "Failed in flow create, err %u", false, 0, FLOW_FAIL});
    r.push_back(
        {flow_info, 0, nullptr, "Failed in flow info create, err %u", false, 0, FLOW_FAIL});
    return r;
}

}    // namespace

sdk::sdk_ret_t
program_uplink_flow (const std::string &device_file)
{
    for (const row_s &row : rows(device_file)) {
        // This is the result for a row whose LIF is not usable, so its write is skipped but it is
        // reported like a failed write.
        sdk::sdk_ret_t ret = sdk::SDK_RET_INVALID_ARG;
        if (row.ifname == nullptr || lif_id_usable(row.lif_id, row.ifname)) {
            ret = row.write();
        }
        if (ret == sdk::SDK_RET_OK) {
            continue;
        }
        char line[128];
        if (row.has_value) {
            // Value first, then error, as the formats with has_value expect. For port 18 the line
            // begins "Failed in output mapping create dst_lport 18".
            snprintf(line, sizeof(line), row.fail, row.value, ret);
        } else {
            snprintf(line, sizeof(line), row.fail, ret);
        }
        // Passed through "%s" because the line is finished text and must not be read as a format
        // again.
        QDX_TRACE_ERR("%s", line);
        snprintf(line, sizeof(line), row.table_fail, ret);
        QDX_TRACE_ERR("%s", line);
        return ret;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace vamir_app
