// The flow-aging device type's table for the device manager: the one
// device from the platform profile, the secondary process's from the
// primary's record, a device restored from its saved state; the saved
// states themselves for the caller that keeps them across a restart.
#include <boost/property_tree/ptree.hpp>

#include "core/device_ops.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"

namespace {

void
register_started (DeviceManager &dm, FtlDev *dev)
{
    dev->SetType(FTL);
    dev->Init();
    if (!dm.RegisterDevice(dev->name(), dev)) {
        delete dev;
    }
}

void
ftl_create (DeviceManager &dm, void *spec, std::map<std::string, std::string> *)
{
    auto *ftl_spec = static_cast<ftl_devspec *>(spec);
    // Every flow-aging device keeps its record in the one segment "ftl": a
    // second one would overwrite the first's.
    if (!dm.GetDevicesByType(FTL).empty()) {
        NIC_LOG_ERR("{}: a flow-aging device exists already; this one is not created",
                    ftl_spec->name);
        delete ftl_spec;
        return;
    }
    register_started(dm, new FtlDev(&dm, dm.dev_api, spec, dm.pd_client, dm.evloop));
}

void
ftl_soft_create (DeviceManager &dm)
{
    if (FtlDev *dev = FtlDev::SoftFtlDev(&dm, dm.dev_api, dm.pd_client, dm.evloop)) {
        register_started(dm, dev);
    }
}

void
ftl_load_platform_profile (DeviceManager &dm, const boost::property_tree::ptree &platform)
{
    rareva_api_trace("Loading FTL devices");
    if (auto ftls = platform.get_child_optional("ftl_dev")) {
        for (const auto &entry : *ftls) {
            dm.AddDevice(FTL, FtlDev::ParseConfig(entry), nullptr);
        }
    }
}

void
ftl_restore (DeviceManager &dm, void *info, bool graceful)
{
    auto *dev = new FtlDev(&dm, dm.dev_api, static_cast<FtlDevInfo *>(info), dm.pd_client, dm.evloop);
    if (graceful) {
        dev->UpgradeRecoveryInit();
    } else {
        dev->UpgradeStatefulInit();
    }
    dev->SetType(FTL);
    if (!dm.RegisterDevice(dev->name(), dev)) {
        delete dev;
        return;
    }
    NIC_LOG_DEBUG("Restored FTL device {} after {}", dev->name(),
                  graceful ? "process recovery" : "hitless/stateful upgrade");
}

void
ftl_set_hal_client (Device &dev, sdk::platform::devapi *api)
{
    static_cast<FtlDev &>(dev).SetHalClient(api);
}

}    // namespace

std::vector<FtlDevInfo *>
ftl_dev_state_infos (DeviceManager &dm)
{
    std::vector<FtlDevInfo *> infos;
    for (Device *dev : dm.GetDevicesByType(FTL)) {
        auto *info = new FtlDevInfo{};
        auto *ftl = static_cast<FtlDev *>(dev);
        ftl->GetFtlDevInfo(info);
        NIC_LOG_DEBUG("adding {} to save list", ftl->name());
        infos.push_back(info);
    }
    return infos;
}

extern const DeviceOps ftl_device_ops = {
    .type = FTL,
    .load_platform_profile = ftl_load_platform_profile,
    .load_host_profile = nullptr,
    .create = ftl_create,
    .soft_create = ftl_soft_create,
    .restore = ftl_restore,
    .set_hal_client = ftl_set_hal_client,
    .qstate_report = nullptr,
    .upgrade_waits_data_path = false,
    .counts_as_recovered = nullptr,
    .upgrade_compat = upgrade_carries,
    .proxy_cmd_logged = nullptr,
    .proxy_cmd = nullptr,
    .mdev_place = nullptr,
    .mdev_init = nullptr,
    .mdev_create_req = nullptr,
    .mgmt_lifs_up = nullptr,
    .domain_reset = nullptr,
};
