#include "qdx/qdx_state_base.hpp"

#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sdk/assert.hpp"
#include "sdk/card_root.hpp"
#include "sdk/json_read.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/platform/fru/fru.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/platform/utils/program_info.hpp"

namespace core {

using sdk::SDK_RET_OK;

using sdk::platform::platform_type_t;

platform_type_t qdx_state_base::platform_type_ = sdk::platform::PLATFORM_TYPE_NONE;
sdk::platform::sysinit_mode_t qdx_state_base::init_mode_ = sdk::platform::SYSINIT_MODE_DEFAULT;
sdk::platform::sysinit_dom_t qdx_state_base::domain_ = sdk::platform::SYSINIT_DOMAIN_A;

namespace {

// The platform modes a pipeline configuration may name.
constexpr struct {
    const char *mode;
    platform_type_t type;
} PLATFORM_MODES[] = {
    {"sim", sdk::platform::PLATFORM_TYPE_SIM},   {"hw", sdk::platform::PLATFORM_TYPE_HW},
    {"rtl", sdk::platform::PLATFORM_TYPE_RTL},   {"haps", sdk::platform::PLATFORM_TYPE_HAPS},
    {"mock", sdk::platform::PLATFORM_TYPE_MOCK},
};

// The environment's value where it has none; the defaults are card paths.
void
default_env (const char *name, const char *card_dir)
{
    std::string dir = sdk::card_path(card_dir);
    if (!dir.empty()) {
        setenv(name, dir.c_str(), 0);
    }
}

// Reads the JSON file at path into tree. A file that cannot be read is
// reported as what (the configuration or the version file) and gives ERR;
// one that is no JSON gives INVALID_ARG after the parser's text, so that a
// damaged file is a failed step rather than an exception out of start-up.
sdk::sdk_ret_t
read_json_file (const char *what, const std::string &path, boost::property_tree::ptree &tree)
{
    if (path.empty() || access(path.c_str(), R_OK) != 0) {
        fprintf(stderr, "%s file %s doesn't exist or not accessible\n", what, path.c_str());
        return sdk::SDK_RET_ERR;
    }
    try {
        sdk::json_read(path, tree);
    } catch (const boost::property_tree::json_parser_error &e) {
        fprintf(stderr, "%s\n", e.what());
        return sdk::SDK_RET_INVALID_ARG;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace

qdx_state_base::qdx_state_base()
{
    ipc_mock_mode_ = getenv("IPC_MOCK_MODE") != nullptr;
    default_env("CONFIG_PATH", "/nic/conf/");
    const char *cfg = getenv("CONFIG_PATH");
    // Unset only when the card root is none: then nothing is read below it.
    cfg_path_ = cfg && *cfg ? std::string(cfg) + "/" : "./";
    default_env("QDXPKG_TOPDIR", "/nic/");
}

qdx_state_base::~qdx_state_base() = default;

sdk::sdk_ret_t
qdx_state_base::init (sdk::types::trace_level_e trace_level, std::string pipeline,
                      std::string cfg_file, std::string catalog_port_file)
{
    trace_level_ = trace_level;
    domain_ = sdk::upg::init_domain();
    init_mode_ = sdk::upg::init_mode();
    SDK_ASSERT(parse_global_config_(pipeline, cfg_file) == SDK_RET_OK);
    set_system_info_();
    // No catalog file: the platform and the FRU part number choose it.
    catalog_ = sdk::lib::catalog::factory("", catalog_port_file);
    SDK_ASSERT(catalog_ != NULL);
    // A firmware without its version file still starts.
    (void)parse_firmware_version_file_();
    return sdk::SDK_RET_OK;
}

void
qdx_state_base::destroy (qdx_state_base *state)
{
    if (state->catalog_) {
        sdk::lib::catalog::destroy(state->catalog_);
        state->catalog_ = nullptr;
    }
    if (state->mpartition_) {
        sdk::platform::utils::mpartition::destroy(state->mpartition_);
        state->mpartition_ = nullptr;
    }
    if (state->program_info_) {
        sdk::platform::utils::program_info::destroy(state->program_info_);
        state->program_info_ = nullptr;
    }
}

sdk::sdk_ret_t
qdx_state_base::parse_global_config_ (const std::string &pipeline, const std::string &cfg_file)
{
    boost::property_tree::ptree cfg;
    sdk::sdk_ret_t ret = read_json_file("Config", cfg_path_ + pipeline + "/" + cfg_file, cfg);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    std::string mode;
    try {
        mode = cfg.get<std::string>("mode");
    } catch (const boost::property_tree::ptree_error &e) {
        fprintf(stderr, "%s\n", e.what());
        return sdk::SDK_RET_INVALID_ARG;
    }
    for (const auto &m : PLATFORM_MODES) {
        if (mode == m.mode) {
            platform_type_ = m.type;
        }
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
qdx_state_base::parse_firmware_version_file_ (void)
{
    std::string *const fields[] = {&sw_version_, &sw_pipeline_, &sw_build_time_};
    static constexpr const char *KEYS[] = {"sw.version", "sw.pipeline", "sw.build_time"};
    for (std::string *field : fields) {
        field->clear();
    }
    boost::property_tree::ptree version;
    sdk::sdk_ret_t ret = read_json_file("Version", sdk::card_path(VERSION_FILE), version);
    if (ret != sdk::SDK_RET_OK) {
        return ret;
    }
    for (size_t i = 0; i < sizeof(KEYS) / sizeof(KEYS[0]); i++) {
        try {
            *fields[i] = version.get<std::string>(KEYS[i]);
        } catch (const boost::property_tree::ptree_error &e) {
            fprintf(stderr, "%s\n", e.what());
            return sdk::SDK_RET_INVALID_ARG;
        }
    }
    return sdk::SDK_RET_OK;
}

void
qdx_state_base::set_system_info_ (void)
{
    std::string mac;
    if (sdk::platform::readfrukey("mac-address", mac) < 0) {
        // Off hardware a card may have no FRU; a hardware card without its
        // address would put a made-up one on the wire.
        if (platform_type_ == sdk::platform::PLATFORM_TYPE_HW) {
            SDK_TRACE_ERR("No MAC address in the FRU of this card");
        }
        SDK_ASSERT(platform_type_ != sdk::platform::PLATFORM_TYPE_HW);
        memcpy(sys_mac_, FALLBACK_SYS_MAC, SYS_MAC_LEN);
    } else {
        // Bytes the text does not give keep their value.
        sscanf(mac.c_str(), "%hhx:%hhx:%hhx:%hhx:%hhx:%hhx", &sys_mac_[0], &sys_mac_[1],
               &sys_mac_[2], &sys_mac_[3], &sys_mac_[4], &sys_mac_[5]);
    }
    sdk::platform::readfrukey("product-name", product_name_);
    if (product_name_.empty()) {
        product_name_ = "-";
    }
}

}    // namespace core
