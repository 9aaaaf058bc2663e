/*
 * Copies the agent's state into a device manager configuration, has device_profile_paths choose
 * the platform and host files from it, and adds the host MAC file from the environment. The
 * configuration borrows the state's catalog pointer.
 */
#include "rareva/thread_profiles.hpp"

#include <cstdlib>

#include "api/qdx_state.hpp"
#include "rareva/profile_paths.hpp"

namespace rareva {

namespace {

constexpr uint32_t MGMT_MODE_HOST = 1;
constexpr const char *HOST_MAC_FILE = "hostif_mac.json";

}    // namespace

devicemgr_cfg_s
devmgr_cfg_from_state (const api::qdx_state &state)
{
    devicemgr_cfg_s cfg{};
    cfg.platform = core::qdx_state_base::platform_type_;
    cfg.cfg_path = state.cfg_path_;
    cfg.mgmt_mode = MGMT_MODE_HOST;
    cfg.host_dev_profile_by_msg = state.host_profiles_by_msg();
    cfg.pipeline = state.pipeline();
    cfg.mem_profile = state.memory_profile_;
    cfg.device_profile = state.device_profile_;
    cfg.catalog = state.catalog_;
    return cfg;
}

thread_profiles_s
thread_profiles (const api::qdx_state &state)
{
    devicemgr_cfg_s cfg = devmgr_cfg_from_state(state);
    profile_paths_s paths = device_profile_paths(cfg);
    thread_profiles_s profiles{paths.platform, paths.host, ""};
    const char *sysconfig = getenv("SYSCONFIG");
    // An unset SYSCONFIG leaves the path empty. A set but empty one passes the test and gives
    // "/hostif_mac.json".
    if (cfg.platform != sdk::platform::PLATFORM_TYPE_SIM && sysconfig != nullptr) {
        profiles.host_mac = std::string(sysconfig) + "/" + HOST_MAC_FILE;
    }
    return profiles;
}

}    // namespace rareva
