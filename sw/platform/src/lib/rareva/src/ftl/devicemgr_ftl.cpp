// The device manager's flow-aging device: created from the platform
// profile, in the secondary role from the primary's record, or registered
// once restored from its saved state (devicemgr_restore.cpp).
#include "rareva/devicemgr.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"

void
DeviceManager::AddFtlDevice (void *spec)
{
    auto *ftl_spec = static_cast<ftl_devspec *>(spec);
    // Every flow-aging device keeps its record in the one segment "ftl": a
    // second one would overwrite the first's.
    if (!GetDevicesByType(FTL).empty()) {
        NIC_LOG_ERR("{}: a flow-aging device exists already; this one is not created",
                    ftl_spec->name);
        delete ftl_spec;
        return;
    }
    auto *dev = new FtlDev(dev_api, spec, pd_client, evloop);
    dev->SetType(FTL);
    dev->Init();
    if (!RegisterDevice(dev->name(), dev)) {
        delete dev;
    }
}

void
DeviceManager::SoftAddDevice (DeviceType type, void *)
{
    if (type != FTL) {
        return;
    }
    FtlDev *dev = FtlDev::SoftFtlDev(dev_api, pd_client, evloop);
    if (dev == nullptr) {
        return;
    }
    dev->SetType(FTL);
    dev->Init();
    if (!RegisterDevice(dev->name(), dev)) {
        delete dev;
    }
}

std::vector<FtlDevInfo *>
DeviceManager::GetFtlDevStateInfo (void)
{
    std::vector<FtlDevInfo *> infos;
    for (Device *dev : GetDevicesByType(FTL)) {
        auto *info = new FtlDevInfo{};
        auto *ftl = static_cast<FtlDev *>(dev);
        ftl->GetFtlDevInfo(info);
        NIC_LOG_DEBUG("adding {} to save list", ftl->name());
        infos.push_back(info);
    }
    return infos;
}

void
DeviceManager::RestoreFtlDevice (FtlDev *dev, const char *how)
{
    dev->SetType(FTL);
    if (!RegisterDevice(dev->name(), dev)) {
        delete dev;
        return;
    }
    NIC_LOG_DEBUG("Restored FTL device {} after {}", dev->name(), how);
}
