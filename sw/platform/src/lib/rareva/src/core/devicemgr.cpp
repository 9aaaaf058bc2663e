// The device manager's start-up: configuration file names, the platform,
// the pipeline client, the reserved LIFs and the start paths.
#include "rareva/devicemgr.hpp"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "rareva/fw_buffer.hpp"
#include "rareva/fw_update_service.hpp"
#include "rareva/hii_if.hpp"
#include "rareva/logger.hpp"
#include "rareva/pd_client.hpp"
#include "rareva/profile_paths.hpp"
#include "rareva/port.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"
#include "sdk/platform/utils/lif_mgr/lif_mgr.hpp"

// Points to the manager constructed last; its destructor clears it. Code that reaches the manager
// this way has to expect null.
DeviceManager *DeviceManager::instance;
sdk::lib::catalog *DeviceManager::catalog;

namespace {

// The reservation takes a first id and a count, so it covers ids 1 to 64. The log line prints the
// count as the end of the range, which is right only while the first id is 1.
constexpr uint32_t HAL_LIF_FIRST = 1;
constexpr uint32_t HAL_LIF_COUNT = 64;
constexpr const char *DEFAULT_SHMSTORE = "/tlvr/run/rareva_meta";
constexpr size_t DEFAULT_SHMSTORE_SIZE = 0x200000;

// Only the first ASIC of the catalog is looked at. An unknown type throws, as no directory could
// be named for it.
std::string
hbm_chip_dir (const sdk::lib::catalog *cat)
{
    switch (cat->asics[0].type) {
    case sdk::lib::CATALOG_ASIC_TYPE_NONE:
        return "none";
    case sdk::lib::CATALOG_ASIC_TYPE_HALDE:
        return "halde";
    case sdk::lib::CATALOG_ASIC_TYPE_VESK:
        return "vesk";
    default:
        throw std::runtime_error("unknown ASIC type " + std::to_string(cat->asics[0].type) +
                                 " in the board catalog");
    }
}

}    // namespace

// Copies the configuration and works out the profile paths, but does not touch the platform; one
// of the start paths must follow. The path check and GetConfigFiles, which can throw, come before
// instance is set, so their failure leaves the previous instance in place.
DeviceManager::DeviceManager(devicemgr_cfg_s *cfg)
{
    rareva_api_trace("Initializing DeviceManager");
    if (cfg->cfg_path.empty()) {
        throw std::runtime_error("config file path empty");
    }
    std::string hbm, platform, host;
    GetConfigFiles(cfg, hbm, platform, host);
    init_done = false;
    instance = this;

    config_dir = cfg->cfg_path;
    pipeline = cfg->pipeline;
    device_profile = cfg->device_profile;
    mem_profile = cfg->mem_profile;
    platform_type = cfg->platform;
    mgmt_mode = cfg->mgmt_mode;
    micro_seg_en = cfg->micro_seg_en;
    evloop = cfg->loop ? cfg->loop : ev_default_loop(0);
    hbm_profile_path = hbm;
    platform_profile_path = platform;
    host_profile_path = host;
    backup_store = cfg->backup_store;
    restore_store = cfg->restore_store;
    module_version = cfg->module_version;
    catalog = cfg->catalog;
    SysInitSecDevsSet();
}

// The heartbeat and the workers are ended before the devices are deleted, and the pipeline client
// goes after devices and uplinks. The instance is cleared only if it is still this one, since a
// later manager may have replaced it.
DeviceManager::~DeviceManager()
{
    NIC_LOG_INFO("Destroying DeviceManager");
    HeartbeatStop();
    EndPlatformDeviceWorkers();
    DeleteDevices();
    DeleteUplinks();
    PdClient::destroy(pd_client);
    delete hii;
    if (instance == this) {
        instance = nullptr;
    }
}

// Without a catalog all three names stay empty. With path /c, pipeline p, memory directory m and
// the default or an empty memory profile, hardware gives /c/p/m/hbm_mem.json, and another platform
// with a HALDE ASIC gives /c/p/halde/m/hbm_mem.json. A memory profile x changes the file to
// hbm_mem_x.json.
void
DeviceManager::GetConfigFiles (devicemgr_cfg_s *cfg, std::string &hbm, std::string &platform,
                               std::string &host)
{
    hbm.clear(), platform.clear(), host.clear();
    const sdk::lib::catalog *cat = cfg->catalog;
    if (cat != nullptr) {
        const std::string dp = cfg->cfg_path + "/" + cfg->pipeline;
        std::string m = rareva::memory_dir(*cfg);
        std::string r = cfg->mem_profile == "default" ? "" : cfg->mem_profile;
        std::string f = r.empty() ? "hbm_mem.json" : "hbm_mem_" + r + ".json";
        bool hw = cfg->platform == sdk::platform::PLATFORM_TYPE_HW;
        hbm = hw ? dp + "/" + m + "/" + f : dp + "/" + hbm_chip_dir(cat) + "/" + m + "/" + f;
        rareva::profile_paths_s profiles = rareva::device_profile_paths(*cfg);
        platform = profiles.platform;
        host = profiles.host;
    }
    NIC_LOG_DEBUG("HBM json file: {}, {: <35}Device json - Platform: {}{: <35}Host: {}", hbm, "\n",
                  platform, "\n", host);
}

// Every start path runs this first, because the LIF reservation and the program information go
// through the pd_client created here. The firmware update buffer needs that client too, so it is
// set up after it. A failure throws instead of returning a status.
void
DeviceManager::PlatformInit (devicemgr_cfg_s *cfg)
{
    NIC_LOG_DEBUG("Platform {}", int(cfg->platform));
    sdk::lib::pal_init(cfg->platform, nullptr);
    pd_client = PdClient::factory(cfg->platform, hbm_profile_path, cfg->cfg_path, cfg->pipeline);
    if (pd_client == nullptr) {
        throw std::runtime_error("Failed to Init PD Client");
    }
    host_managed = mgmt_mode == 1;
    NIC_LOG_INFO("Default ZHC mode: {} MANAGED", host_managed ? "HOST" : "NETWORK");
    if (!FwUpdateInit(pd_client)) {
        throw std::runtime_error("Failed to set up the firmware update buffer");
    }
    fw_update = fw_update_service();
}

void
DeviceManager::HalLifIDReserve (void)
{
    NIC_LOG_DEBUG("Reserving HAL lifs {}-{}", HAL_LIF_FIRST, HAL_LIF_COUNT);
    if (pd_client->lm_->reserve_id(HAL_LIF_FIRST, HAL_LIF_COUNT) != sdk::SDK_RET_OK) {
        throw std::runtime_error("Failed to reserve HAL LIFs");
    }
}

void
DeviceManager::PortInit (void)
{
    CreateUplink(0, 0, false);
}

void
DeviceManager::Init (devicemgr_cfg_s *cfg)
{
    PlatformInit(cfg);
    HalLifIDReserve();
    PortInit();
    HeartbeatStart();
    rareva_api_trace("DeviceManager Init Done");
}

// Unlike Init, this starts no heartbeat. The FTL device is taken over from the primary unless
// SYSINIT_SECONDARY_DEVICES named nvme, which the constructor has already read.
void
DeviceManager::SoftInit (devicemgr_cfg_s *cfg)
{
    PlatformInit(cfg);
    HalLifIDReserve();
    PortInit();
    // A secondary process finds the programs only through their information.
    if (!pd_client->update()) {
        throw std::runtime_error("Failed to load the program info");
    }
    if (!nvme_secondary) {
        SoftAddDevice(FTL);
    }
    rareva_api_trace("DeviceManager SoftInit Done");
}

void
DeviceManager::UpgradeGracefulInit (devicemgr_cfg_s *cfg)
{
    PlatformInit(cfg);
    HalLifIDReserve();
    PortInit();
    HeartbeatStart();
    rareva_api_trace("DeviceManager Graceful Init Done");
}

void
DeviceManager::UpgradeHitlessInit (devicemgr_cfg_s *cfg)
{
    // The heartbeat starts later, with the service-start upgrade event.
    PlatformInit(cfg);
    HalLifIDReserve();
    PortInit();
    rareva_api_trace("DeviceManager Hitless Init Done");
}

// Splits at commas and trims nothing: "a,,b" gives an empty middle token, a trailing comma adds
// none, and " nvme" with its space would not match nvme.
std::vector<std::string>
DeviceManager::TokenizeDevicesList (std::string list)
{
    std::vector<std::string> tokens;
    std::istringstream in(list);
    std::string token;
    while (std::getline(in, token, ',')) {
        tokens.push_back(token);
    }
    return tokens;
}

// An unset or empty variable changes nothing, and unknown names are ignored. The flag is only ever
// raised here, and SoftInit reads it later.
void
DeviceManager::SysInitSecDevsSet (void)
{
    const char *list = getenv("SYSINIT_SECONDARY_DEVICES");
    if (list == nullptr || *list == '\0') {
        return;
    }
    for (const auto &token : TokenizeDevicesList(list)) {
        if (token == "nvme") {
            nvme_secondary = true;
        }
    }
}

// The caller receives the store, or null when it cannot be made; a store whose creation failed is
// destroyed here first. The size is 2 MiB.
sdk::lib::shmstore *
DeviceManager::default_shmstore_init (void)
{
    sdk::lib::shmstore *store = sdk::lib::shmstore::factory();
    if (store == nullptr) {
        return nullptr;
    }
    sdk::sdk_ret_t ret = store->create(DEFAULT_SHMSTORE, DEFAULT_SHMSTORE_SIZE);
    if (ret != sdk::SDK_RET_OK) {
        NIC_LOG_ERR("shm store create failed ret {}", int(ret));
        sdk::lib::shmstore::destroy(store);
        return nullptr;
    }
    return store;
}

void
DeviceManager::DeleteDevices (void)
{
    // A device is still listed while its destructor runs, and its entry goes right after. Taking
    // the iterator from erase keeps the loop valid.
    for (auto it = devices.begin(); it != devices.end(); it = devices.erase(it)) {
        delete it->second;
    }
}
