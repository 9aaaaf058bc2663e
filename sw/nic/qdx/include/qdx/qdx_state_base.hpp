// The base of the pipeline API's state object: the process's environment
// defaults, the platform mode of the pipeline configuration, the start-up
// mode and domain, the card's MAC address and product name, the board
// catalog and the firmware version, and the timers and core masks of the
// agent's skeleton. The pipeline API derives its state from it, constructs
// it once at start-up and calls init, before the agent's threads start;
// afterwards the state is only read, from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "api/state_base.hpp"
#include "sdk/platform.hpp"
#include "sdk/sdk_ret.hpp"
#include "sdk/types.hpp"
#include "sdk/upgrade_mode.hpp"

namespace sdk::lib {
class catalog;
}
namespace sdk::platform::utils {
class mpartition;
class program_info;
}    // namespace sdk::platform::utils

namespace core {

class qdx_state_base : public api::state_base {
public:
    static constexpr uint32_t SYS_MAC_LEN = 6;
    // The MAC address of a card whose FRU gives none (off hardware only).
    static constexpr uint8_t FALLBACK_SYS_MAC[SYS_MAC_LEN] = {0x02, 0x22, 0x22, 0x11, 0x11, 0x11};
    // A card path: read below the card root, whatever CONFIG_PATH says.
    static constexpr char VERSION_FILE[] = "/nic/conf/VERSION.json";

    // Sets CONFIG_PATH and QDXPKG_TOPDIR where they are unset, and takes
    // the configuration directory from CONFIG_PATH.
    qdx_state_base();
    ~qdx_state_base() override;

    // Reads everything the state holds; a configuration file without a
    // platform mode, a hardware card without a MAC address and a card
    // without a board catalog end the process.
    sdk::sdk_ret_t init(sdk::types::trace_level_e trace_level, std::string pipeline,
                        std::string cfg_file, std::string catalog_port_file);
    // Releases the catalog, the memory partition and the program
    // information; the state itself stays with its owner.
    static void destroy(qdx_state_base *state);

    // The platform mode of cfg_path_ + pipeline + "/" + cfg_file: OK; ERR
    // when it cannot be read; INVALID_ARG when it is no JSON or has no
    // "mode".
    sdk::sdk_ret_t parse_global_config_(const std::string &pipeline, const std::string &cfg_file);
    // The firmware version, pipeline and build time: OK; ERR when the file
    // cannot be read; INVALID_ARG when it is no JSON or a key is missing
    // (the keys before it are kept).
    sdk::sdk_ret_t parse_firmware_version_file_(void);
    // The MAC address and product name from the FRU.
    void set_system_info_(void);

    // Read throughout the process; zero until init.
    static sdk::platform::platform_type_t platform_type_;
    static sdk::platform::sysinit_mode_t init_mode_;
    static sdk::platform::sysinit_dom_t domain_;

    // CONFIG_PATH and "/", or "./" when CONFIG_PATH is empty.
    std::string cfg_path_;
    sdk::lib::catalog *catalog_ = nullptr;
    sdk::types::trace_level_e trace_level_ = sdk::types::TRACE_LEVEL_NONE;
    // Set by the pipeline API's state; released by destroy.
    sdk::platform::utils::mpartition *mpartition_ = nullptr;
    // IPC_MOCK_MODE was set at construction.
    bool ipc_mock_mode_ = false;
    // Filled by the pipeline API; they choose the device-profile and
    // memory files.
    std::string device_profile_;
    std::string memory_profile_;
    std::string sw_version_;
    std::string sw_pipeline_;
    std::string sw_build_time_;
    // Set by the pipeline API's state; released by destroy.
    sdk::platform::utils::program_info *program_info_ = nullptr;
    uint64_t control_cores_mask_ = 0;
    uint16_t num_control_cores_ = 0;
    uint64_t data_cores_mask_ = 0;
    uint16_t num_data_cores_ = 0;
    uint8_t sys_mac_[SYS_MAC_LEN] = {};
    std::string product_name_;
    // The skeleton's periodic timers by timer id.
    std::unordered_map<uint32_t, void *> timers_;
};

}    // namespace core
