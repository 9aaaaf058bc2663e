// The devices of the last process rebuilt by the next one from what it
// saved of them, after a graceful or a hitless upgrade, each by its type's
// table.
#include "core/device_ops.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"

namespace {

void
restore_device (DeviceManager &dm, DeviceType type, void *info, bool graceful)
{
    const DeviceOps *ops = device_ops(type);
    if (ops != nullptr && ops->restore != nullptr) {
        ops->restore(dm, info, graceful);
    } else {
        NIC_LOG_ERR("No {} device restored: not supported", device_type_str(type));
    }
    dm.upg_state = UPG_STATE_DEVICES_ACTIVE;
}

}    // namespace

void
DeviceManager::RestoreDeviceGraceful (DeviceType type, void *info)
{
    restore_device(*this, type, info, true);
}

void
DeviceManager::RestoreDeviceHitless (DeviceType type, void *info)
{
    restore_device(*this, type, info, false);
}
