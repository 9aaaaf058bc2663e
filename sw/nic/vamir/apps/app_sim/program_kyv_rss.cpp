// The test set-up's order: the wait, the TCAM self-test, the branch of the
// test mode, the transmit scheduler and the RSS.
#include "app_sim/program_kyv_rss.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

#include "qdx/trace_cb.hpp"
#include "sim_setup.hpp"
#include "vamir_app/app_options.hpp"

namespace vamir_app {

// Decides whether the test set-up is wanted and runs its steps in a fixed order. After the wait
// and the TCAM check one branch programs its entries, chosen by the test mode. An error from that
// branch or from the transmit scheduler returns at once, so the RSS step runs only when both
// succeeded.
uint32_t g_sim_setup_wait_ms = SIM_SETUP_WAIT_MS;

bool
sim_setup_wanted (const std::string &device_file)
{
    bool test_mode = g_cnic_ucast_mode || g_cnic_mcast_mode || g_cnic_kyv_mode || g_kyv_hw_mode;
    return test_mode ||
           (!device_file.empty() && access((test_cfg_dir() + device_file).c_str(), R_OK) == 0);
}

sdk::sdk_ret_t
program_kyv_rss (const std::string &device_file)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(g_sim_setup_wait_ms));
    QDX_TRACE_DEBUG("Device file %s", device_file.c_str());
    tcam_selftest();

    sdk::sdk_ret_t ret;
    // Unicast wins when several modes are set, and g_kyv_hw_mode alone still takes the uplink and
    // flow branch.
    if (g_cnic_ucast_mode) {
        ret = program_host_lifs_ucast(device_file);
        if (ret != sdk::SDK_RET_OK) {
            QDX_TRACE_ERR("Failed in programming host lif ucast table, err %u", ret);
        }
    } else if (g_cnic_mcast_mode || g_cnic_kyv_mode) {
        ret = program_host_lifs_mcast(device_file);
    } else {
        ret = program_uplink_flow(device_file);
    }
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    ret = program_tx_sched();
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    return program_kyv_rss_tables(device_file);
}

}    // namespace vamir_app
