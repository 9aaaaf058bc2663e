// What the set-up's steps share: the device API, the host LIFs' ids and
// logical ports, and the table-level API calls.
#include "api/impl/devapi_impl.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "app_sim/program_kyv_rss.hpp"
#include "qdx/trace_cb.hpp"
#include "sim_setup.hpp"

namespace vamir_app {

// Gives the set-up steps their shared lookups and the table of calls they program through. The
// initialisers are positional and must follow the member order of sim_tables_s. A failed lookup
// logs its own line and returns null, 0 or an error, which leaves the caller to stop.
const sim_tables_s SIM_TABLES_LIVE = {
    qdx_tbl_tunnel_terminate_v4_create, qdx_tbl_tunnel_terminate_v4_read,
    qdx_tbl_tunnel_terminate_v4_delete, qdx_tbl_lif_mapping_create,
    qdx_tbl_lif_mapping_update,         qdx_tbl_lif_qzn_mapping_create,
    qdx_tbl_output_mapping_create,      qdx_tbl_output_mapping_read,
    qdx_tbl_output_mapping_update,      qdx_tbl_flow_create,
    qdx_tbl_flow_info_create,
};
// The steps call through this pointer, so a test can swap in its recorder without touching them.
const sim_tables_s *g_sim_tables = &SIM_TABLES_LIVE;

api::impl::vamir_devapi_impl *
sim_devapi (void)
{
    // The cast yields null both when no instance exists and when it is of another class.
    auto *api = dynamic_cast<api::impl::vamir_devapi_impl *>(
        api::impl::vamir_devapi_impl::impl_local_);
    if (api == nullptr) {
        QDX_TRACE_ERR("Failed in devapi get");
    }
    return api;
}

uint32_t
host_lif_id (uint32_t n, const std::string &device_file)
{
    return lif_id_from_test_cfg(HOST_IF_NAMES[n - 1], device_file);
}

bool
lif_id_usable (uint32_t lif_id, const char *ifname)
{
    if (lif_id == 0) {
        QDX_TRACE_ERR("No LIF id for %s, LIF 0 left alone", ifname);
        return false;
    }
    return true;
}

sdk::sdk_ret_t
host_lif_lport (uint32_t lif_id, uint32_t *lport)
{
    // A missing store, an unknown id and a LIF of another class all end in ENTRY_NOT_FOUND, with
    // *lport left unwritten.
    api::impl::lif_impl_state *db = api::impl::lif_impl_db();
    auto *lif = db ? dynamic_cast<api::impl::vamir_lif_impl *>(
                         db->find(static_cast<uint16_t>(lif_id)))
                   : nullptr;
    if (lif == nullptr) {
        QDX_TRACE_ERR("Lif %u not found in lif db", lif_id);
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    *lport = lif->lport();
    return sdk::SDK_RET_OK;
}

}    // namespace vamir_app
