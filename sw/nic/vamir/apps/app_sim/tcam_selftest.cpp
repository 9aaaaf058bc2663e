// A TCAM entry with a key mask written, read back and deleted: a check of
// the TCAM path that only logs.
#include "qdx/trace_cb.hpp"
#include "sim_setup.hpp"

namespace vamir_app {

namespace {

// Checks the TCAM path by creating one tunnel-terminate entry, reading it back by the same key,
// comparing two of its fields and deleting it. Each step runs only when the one before it
// succeeded. Nothing is returned, so the set-up goes on whatever the outcome, and the log lines
// are the only result.
constexpr uint16_t SELFTEST_LIF = 100;
constexpr uint16_t SELFTEST_LIF_MASK = 0xFFFF;
constexpr uint8_t SELFTEST_VTEP = 10;

}    // namespace

void
tcam_selftest (void)
{
    qdx_tbl_tunnel_terminate_v4_spec_t spec = {};
    spec.key.lif_id = SELFTEST_LIF;
    spec.key_mask_valid = 1;
    spec.key_mask.lif_id_mask = SELFTEST_LIF_MASK;
    spec.action_params.tunnel_terminate_a.local_vtep_idx = SELFTEST_VTEP;
    spec.action_params.tunnel_terminate_a.entry_valid = 1;
    sdk::sdk_ret_t ret = g_sim_tables->tunnel_terminate_v4_create(&spec);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed to create tunnel terminate, err %u", ret);
        return;
    }
    // Reads into a separate zeroed spec, so the comparison cannot pass on the values just written:
    // a read that filled nothing would show entry_valid 0.
    qdx_tbl_tunnel_terminate_v4_spec_t read = {};
    ret = g_sim_tables->tunnel_terminate_v4_read(&spec.key, &read);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed to read tunnel terminate, err %u", ret);
        return;
    }
    const auto data = read.action_params.tunnel_terminate_a;
    if (data.entry_valid != 1 || data.local_vtep_idx != SELFTEST_VTEP) {
        QDX_TRACE_ERR("Failed in data comparison entry_valid %d local_vtep_idx %d",
                      data.entry_valid, data.local_vtep_idx);
        return;
    }
    QDX_TRACE_DEBUG("Tcam mask installation passed!!!");
    ret = g_sim_tables->tunnel_terminate_v4_delete(&spec.key);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed to delete tunnel terminate, err %u", ret);
        return;
    }
    QDX_TRACE_DEBUG("Tcam mask deletion passed!!!");
}

}    // namespace vamir_app
