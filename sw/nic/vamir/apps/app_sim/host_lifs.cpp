// The host LIFs of the CNIC test modes: unicast hosts 1 to 4 with a VLAN
// and a MAC filter each, or multicast hosts 1 and 2 with VLANs 0 and
// 0x100 and VLAN offloads, whose pass-through ones then get the
// pass-through application in their output mapping.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "api/impl/devapi_impl.hpp"
#include "app_sim/program_kyv_rss.hpp"
#include "qdx/trace_cb.hpp"
#include "sim_setup.hpp"
#include "vamir_app/app_options.hpp"

namespace vamir_app {

namespace {

// Programs the host LIFs through the device API for the unicast and multicast test modes. Each
// entry point fetches the API once and walks its hosts in order; a host's LIF id is resolved from
// the device file and refused when it is 0, before any API call is made for it. For each host
// lif_init comes first and the filters follow, and the first failure ends the walk without undoing
// earlier calls. In pass-through mode the multicast path adds a second pass, which changes output
// mapping entries through g_sim_tables and whose failures are logged without changing the result.
constexpr uint32_t NUM_UCAST_HOSTS = 4;
// Hosts 1 to 3 take their VLAN strip from the test configuration.
constexpr uint32_t NUM_CFG_HOSTS = 3;
constexpr uint32_t UCAST_VLAN = 1;
constexpr uint32_t MCAST_VLANS[] = {0, 0x100};
// The host number is added to this base, so host 1 gets 00:02:00:00:01:01 and host 4 gets
// 00:02:00:00:01:04.
constexpr uint64_t HOST_MAC_BASE = 0x000200000100;

uint64_t
host_mac (uint32_t n)
{
    return HOST_MAC_BASE + n;
}

// A host LIF's description: host n, pinned to the uplink, its MAC.
sdk::platform::lif_info_s
host_info (uint32_t n, uint32_t lif_id, uint32_t pinned)
{
    sdk::platform::lif_info_s info = {};
    info.lif_id = lif_id;
    // The struct starts zeroed and the copy stops one byte short of the field, so the name stays
    // terminated whatever its length. The index requires n to start at 1.
    strncpy(info.name, HOST_IF_NAMES[n - 1], sizeof(info.name) - 1);
    info.type = LIF_TYPE_HOST;
    info.pinned_uplink_port_num = pinned;
    uint64_t mac = host_mac(n);
    // Writes the most significant byte first: in a six-byte field byte 0 is mac >> 40 and byte 5
    // is mac >> 0.
    for (size_t i = 0; i < sizeof(info.mac); i++) {
        info.mac[i] = static_cast<uint8_t>(mac >> (8 * (sizeof(info.mac) - 1 - i)));
    }
    return info;
}

sdk::sdk_ret_t
program_ucast_host (api::impl::vamir_devapi_impl *api, uint32_t n,
                    const std::string &device_file)
{
    uint32_t lif_id = host_lif_id(n, device_file);
    if (!lif_id_usable(lif_id, HOST_IF_NAMES[n - 1])) {
        return SETUP_FAILED;
    }
    // This has to run before the lookup below, which finds only what was kept for the LIF.
    if (n <= NUM_CFG_HOSTS) {
        load_lif_test_cfg(lif_id, device_file);
    }
    // Host 1 is pinned to the first uplink and hosts 2 to 4 to the second, whereas both multicast
    // hosts use the first.
    sdk::platform::lif_info_s info =
        host_info(n, lif_id, n == 1 ? UPLINK1_IFINDEX : UPLINK2_IFINDEX);
    uint32_t rx_vlan = 0;
    // With VLAN offload off, for host 4, or when no value was kept, vlan_strip_en stays at the 0
    // that host_info left.
    if (n <= NUM_CFG_HOSTS && g_cnic_vlan_offload &&
        lif_test_cfg_get("rx_vlan", lif_id, &rx_vlan)) {
        info.vlan_strip_en = static_cast<uint8_t>(rx_vlan);
    }
    const unsigned long id = lif_id;
    sdk::sdk_ret_t ret = api->lif_init(&info);
    if (ret != sdk::SDK_RET_OK) {
        // The two messages differ only in the space after the comma, and the unit test expects
        // host 4's line without it.
        if (n == NUM_UCAST_HOSTS) {
            QDX_TRACE_ERR("Failed in lif init for lif %lu,err %u", id, ret);
        } else {
            QDX_TRACE_ERR("Failed in lif init for lif %lu, err %u", id, ret);
        }
        // Each failure becomes SETUP_FAILED, so the API's own error code survives only in the log
        // line.
        return SETUP_FAILED;
    }
    ret = api->lif_add_vlan(lif_id, UCAST_VLAN);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed to add vlan filter 1 on lif %lu, err %u", id, ret);
        return SETUP_FAILED;
    }
    ret = api->lif_add_mac(lif_id, host_mac(n));
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed to add mac filter on lif %lu, err %u", id, ret);
        return SETUP_FAILED;
    }
    return sdk::SDK_RET_OK;
}

// What sets the two multicast hosts apart: their uplink, the words of
// their failure lines and whether broadcast is turned on.
struct mcast_host_s {
    uint32_t n;
    uint32_t pinned;
    // Both strings serve as snprintf formats, so their conversions must match the arguments in
    // type and order: %lu for the id, %u or %x for the rest.
    const char *mac_fail;     // LIF id, error
    const char *vlan_fail;    // LIF id, VLAN, error
    bool broadcast;
};

constexpr mcast_host_s MCAST_HOSTS[] = {
    {1, UPLINK1_IFINDEX, "Failed in lif mac add for lif %lu, err %u",
     "Failed in lif vlan add for lif %lu vlan %u, err %u", true},
    {2, UPLINK1_IFINDEX, "Failed in lif add mac for lif %lu, err %u",
     "Failed in lif vlan add for lif %lu vlan 0x%x, err %u", false},
};

// Unlike program_ucast_host this returns the API's own error, which program_host_lifs_mcast then
// reduces to SETUP_FAILED.
sdk::sdk_ret_t
program_mcast_host (api::impl::vamir_devapi_impl *api, const mcast_host_s &h,
                    const std::string &device_file)
{
    uint32_t lif_id = host_lif_id(h.n, device_file);
    if (!lif_id_usable(lif_id, HOST_IF_NAMES[h.n - 1])) {
        return SETUP_FAILED;
    }
    sdk::platform::lif_info_s info = host_info(h.n, lif_id, h.pinned);
    const unsigned long id = lif_id;
    // Holds the messages whose format comes from the host table; they reach the trace through
    // "%s", and snprintf cuts them at 127 characters.
    char line[128];
    sdk::sdk_ret_t ret = api->lif_init(&info);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed in lif init for lif %lu, err %u", id, ret);
        return ret;
    }
    ret = api->lif_add_mac(lif_id, host_mac(h.n));
    if (ret != sdk::SDK_RET_OK) {
        snprintf(line, sizeof(line), h.mac_fail, id, ret);
        QDX_TRACE_ERR("%s", line);
        return ret;
    }
    for (uint32_t vlan : MCAST_VLANS) {
        ret = api->lif_add_vlan(lif_id, vlan);
        if (ret != sdk::SDK_RET_OK) {
            snprintf(line, sizeof(line), h.vlan_fail, id, vlan, ret);
            QDX_TRACE_ERR("%s", line);
            return ret;
        }
    }
    ret = api->lif_upd_vlan_offload(lif_id, true, true);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed in lif upd vlan offload for lif %lu, err %u", id, ret);
        return ret;
    }
    if (h.broadcast) {
        ret = api->lif_upd_rx_mode(lif_id, true, false, false, false);
        if (ret != sdk::SDK_RET_OK) {
            QDX_TRACE_ERR("Failed in bcast mode set for lif %lu, err %u", id, ret);
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

// The pass-through application in the output mapping of a host LIF whose
// "kyv" is 1; false when the step must end.
bool
program_kyv_output (uint32_t n, const std::string &device_file)
{
    uint32_t lif_id = host_lif_id(n, device_file);
    // A host that is not pass-through counts as done, so the caller moves on to the next one.
    if (kyv_app_id_from_test_cfg(lif_id, device_file) != APP_ID_KYV) {
        return true;
    }
    // The output mapping is indexed by logical port and not by LIF id, so the LIF must already be
    // in the LIF store.
    uint32_t lport;
    if (host_lif_lport(lif_id, &lport) != sdk::SDK_RET_OK) {
        return false;
    }
    output_mapping_index_key_t key = {};
    key.dst_lport = static_cast<uint16_t>(lport);
    // Read, change, write back: only p4plus_app_id is replaced, and the other action fields keep
    // what the host's lif_init left in the entry.
    qdx_tbl_output_mapping_spec_t spec = {};
    sdk::sdk_ret_t ret = g_sim_tables->output_mapping_read(&key, &spec);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed in output mapping read, err %u", ret);
        return false;
    }
    // The read gives the entry's data only.
    spec.key = key;
    spec.action_params.output_mapping_a.p4plus_app_id = APP_ID_KYV;
    ret = g_sim_tables->output_mapping_update(&spec);
    if (ret != sdk::SDK_RET_OK) {
        QDX_TRACE_ERR("Failed in output mapping update, err %u", ret);
        return false;
    }
    return true;
}

}    // namespace

sdk::sdk_ret_t
program_host_lifs_ucast (const std::string &device_file)
{
    api::impl::vamir_devapi_impl *api = sim_devapi();
    if (api == nullptr) {
        return SETUP_FAILED;
    }
    for (uint32_t n = 1; n <= NUM_UCAST_HOSTS; n++) {
        sdk::sdk_ret_t ret = program_ucast_host(api, n, device_file);
        if (ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
program_host_lifs_mcast (const std::string &device_file)
{
    api::impl::vamir_devapi_impl *api = sim_devapi();
    // A missing API skips the loop and ends in the same failure line and code as a failed host.
    bool done = api != nullptr;
    for (size_t i = 0; done && i < std::size(MCAST_HOSTS); i++) {
        done = program_mcast_host(api, MCAST_HOSTS[i], device_file) == sdk::SDK_RET_OK;
    }
    if (!done) {
        QDX_TRACE_ERR("Failed in programming host lif mcast table, err %u", SETUP_FAILED);
        return SETUP_FAILED;
    }
    // Runs after both hosts are initialised, because lif_init writes the entries that this pass
    // reads.
    if (g_cnic_kyv_mode) {
        for (const mcast_host_s &h : MCAST_HOSTS) {
            if (!program_kyv_output(h.n, device_file)) {
                // Host 2 is not tried once host 1 fails, yet the function still returns OK and the
                // set-up continues.
                break;
            }
        }
    }
    return sdk::SDK_RET_OK;
}

}    // namespace vamir_app
