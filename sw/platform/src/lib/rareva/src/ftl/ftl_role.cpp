// The flow-aging device's process role and the pipeline it runs beside.
#include <cstdlib>
#include <optional>

#include "rareva/device_host.hpp"
#include "ftl_devmgr.hpp"
#include "rareva/ftl_dev.hpp"

namespace {

// Answers whether this process is the secondary one, whether the host runs the timestamp pipeline,
// and which store and module versions the host reports. The role is read from the environment once
// and kept until ftl_role_forget drops it.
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
ftl_pipeline_has_timestamps (DeviceHost *host)
{
    return pipeline_is(host, TIMESTAMP_PIPELINE);
}

namespace {

// The host's 64-bit module version keeps the current version in its low 32 bits and the previous
// one in its high 32. Within a word the low half comes first: 0x00020001 gives {1, 2}.
module_version_t
version_of (uint32_t word)
{
    return {uint16_t(word), uint16_t(word >> 16)};
}

}    // namespace

sdk::lib::shmstore *
ftl_previous_store (DeviceHost *host)
{
    // Without an upgrade the previous store is the current one.
    if (host == nullptr) {
        return nullptr;
    }
    sdk::lib::shmstore *prev = host->PreviousStore();
    return prev ? prev : host->CurrentStore();
}

module_version_t
ftl_current_version (DeviceHost *host)
{
    return version_of(host ? uint32_t(host->ModuleVersion()) : 0);
}

module_version_t
ftl_previous_version (DeviceHost *host)
{
    return version_of(host ? uint32_t(host->ModuleVersion() >> 32) : 0);
}
