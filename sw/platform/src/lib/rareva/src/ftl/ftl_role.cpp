// The flow-aging device's process role and the pipeline it runs beside.
#include <cstdlib>
#include <optional>

#include "rareva/devicemgr.hpp"
#include "ftl_devmgr.hpp"
#include "rareva/ftl_dev.hpp"

namespace {

std::optional<bool> g_secondary;

constexpr const char *TIMESTAMP_PIPELINE = "quarzo";

}    // namespace

bool
ftl_secondary_role (void)
{
    if (!g_secondary) {
        const char *role = getenv("QDX_SYSINIT_ROLE");
        g_secondary = role != nullptr && strtol(role, nullptr, 10) != 0;
    }
    return *g_secondary;
}

void
ftl_role_forget (void)
{
    g_secondary.reset();
}

bool
ftl_pipeline_has_timestamps (void)
{
    return DeviceManager::instance != nullptr &&
           DeviceManager::instance->pipeline == TIMESTAMP_PIPELINE;
}

namespace {

module_version_t
version_of (uint32_t word)
{
    return {uint16_t(word), uint16_t(word >> 16)};
}

}    // namespace

sdk::lib::shmstore *
ftl_current_store (void)
{
    return DeviceManager::instance ? DeviceManager::instance->backup_store : nullptr;
}

sdk::lib::shmstore *
ftl_previous_store (void)
{
    // Without an upgrade the previous store is the current one.
    if (DeviceManager::instance == nullptr) {
        return nullptr;
    }
    sdk::lib::shmstore *prev = DeviceManager::instance->restore_store;
    return prev ? prev : DeviceManager::instance->backup_store;
}

module_version_t
ftl_current_version (void)
{
    return version_of(DeviceManager::instance ? uint32_t(DeviceManager::instance->module_version)
                                              : 0);
}

module_version_t
ftl_previous_version (void)
{
    return version_of(
        DeviceManager::instance ? uint32_t(DeviceManager::instance->module_version >> 32) : 0);
}
