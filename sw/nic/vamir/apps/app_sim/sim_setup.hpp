// The steps of the test set-up and what they share.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/sdk_ret.hpp"
#include "vamir/qdx_tbl.hpp"

namespace api::impl {
class vamir_devapi_impl;
}

namespace vamir_app {

// The host LIFs' interface names, host 1 first, and the uplink side's.
constexpr const char *HOST_IF_NAMES[] = {"zov-host1", "zov-host2", "zov-host3", "zov-host4"};
constexpr char UPLINK_TEST_IF[] = "zov-intf1";
// The host LIFs' pinned uplinks.
constexpr uint32_t UPLINK1_IFINDEX = 0x41010000;
constexpr uint32_t UPLINK2_IFINDEX = 0x41020000;
constexpr uint32_t LIF_TYPE_HOST = 1;
constexpr uint32_t APP_ID_KYV = 11;

// The failure of a set-up branch of the host LIFs.
constexpr sdk::sdk_ret_t SETUP_FAILED = sdk::SDK_RET_MAX;

// The table-level API calls of the set-up, which tests put a recorder in
// front of.
struct sim_tables_s {
    sdk::sdk_ret_t (*tunnel_terminate_v4_create)(qdx_tbl_tunnel_terminate_v4_spec_t *);
    sdk::sdk_ret_t (*tunnel_terminate_v4_read)(tunnel_terminate_v4_swkey_t *,
                                               qdx_tbl_tunnel_terminate_v4_spec_t *);
    sdk::sdk_ret_t (*tunnel_terminate_v4_delete)(tunnel_terminate_v4_swkey_t *);
    sdk::sdk_ret_t (*lif_mapping_create)(qdx_tbl_lif_mapping_spec_t *);
    sdk::sdk_ret_t (*lif_mapping_update)(qdx_tbl_lif_mapping_spec_t *);
    sdk::sdk_ret_t (*lif_qzn_mapping_create)(qdx_tbl_lif_qzn_mapping_spec_t *);
    sdk::sdk_ret_t (*output_mapping_create)(qdx_tbl_output_mapping_spec_t *);
    sdk::sdk_ret_t (*output_mapping_read)(output_mapping_index_key_t *,
                                          qdx_tbl_output_mapping_spec_t *);
    sdk::sdk_ret_t (*output_mapping_update)(qdx_tbl_output_mapping_spec_t *);
    sdk::sdk_ret_t (*flow_create)(qdx_tbl_flow_spec_t *);
    sdk::sdk_ret_t (*flow_info_create)(qdx_tbl_flow_info_spec_t *);
};
extern const sim_tables_s SIM_TABLES_LIVE;
extern const sim_tables_s *g_sim_tables;

// The live device API; null after a line when there is none.
api::impl::vamir_devapi_impl *sim_devapi(void);
// The LIF id of host n (1 to 4); 0 after a line when the device file
// gives none, for the caller to refuse.
uint32_t host_lif_id(uint32_t n, const std::string &device_file);
// False after a line when lif_id is 0: no step writes for LIF 0.
bool lif_id_usable(uint32_t lif_id, const char *ifname);
// The logical port of a LIF in the LIF store; ENTRY_NOT_FOUND after a
// line when the store does not know the LIF.
sdk::sdk_ret_t host_lif_lport(uint32_t lif_id, uint32_t *lport);

void tcam_selftest(void);
sdk::sdk_ret_t program_host_lifs_mcast(const std::string &device_file);
sdk::sdk_ret_t program_uplink_flow(const std::string &device_file);
sdk::sdk_ret_t program_tx_sched(void);
sdk::sdk_ret_t program_kyv_rss_tables(const std::string &device_file);

}    // namespace vamir_app
