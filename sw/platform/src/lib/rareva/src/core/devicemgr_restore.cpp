// The devices of the last process rebuilt by the next one from what it
// saved of them, after a graceful or a hitless upgrade.
#include "rareva/devicemgr.hpp"
#include "rareva/eth.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/logger.hpp"
#include "rareva/port.hpp"

namespace {

enum class restore_kind { graceful, hitless };

Eth *
restore_eth (DeviceManager &dm, EthDevInfo *info, restore_kind kind)
{
    rareva::Port *port = rareva::Port::GetPortByNo(info->eth_spec->uplink_port_num);
    Eth *eth = new Eth(dm.dev_api, info, dm.pd_client, port, dm.evloop);
    eth->SetType(ETH);
    if (kind == restore_kind::graceful) {
        eth->UpgradeGracefulInit(eth->spec);
    } else {
        eth->UpgradeHitlessInit(eth->spec);
    }
    return eth;
}

void
restore_device (DeviceManager &dm, DeviceType type, void *info, restore_kind kind)
{
    const bool graceful = kind == restore_kind::graceful;
    if (type == ETH) {
        Eth *eth = restore_eth(dm, static_cast<EthDevInfo *>(info), kind);
        const std::string name = eth->spec->name;
        if (!dm.RegisterDevice(name, eth)) {
            delete eth;
        } else {
            if (graceful) {
                NIC_LOG_DEBUG("Restored ETH device {} after graceful upgrade", name);
            } else {
                NIC_LOG_DEBUG("Restored ETH device {} after hitless/stateful upgrade", name);
            }
            if (Eth::IsHostDev(eth->spec->eth_type)) {
                dm.PciemgrConnectOnce();
            }
        }
    } else if (type == FTL) {
        auto *ftl = new FtlDev(dm.dev_api, static_cast<FtlDevInfo *>(info), dm.pd_client,
                               dm.evloop);
        if (graceful) {
            ftl->UpgradeRecoveryInit();
        } else {
            ftl->UpgradeStatefulInit();
        }
        dm.RestoreFtlDevice(ftl, graceful ? "process recovery" : "hitless/stateful upgrade");
    } else {
        // The crypto devices have no restoring start here.
        NIC_LOG_ERR("No {} device restored: not supported", device_type_str(type));
    }
    dm.upg_state = UPG_STATE_DEVICES_ACTIVE;
}

}    // namespace

void
DeviceManager::RestoreDeviceGraceful (DeviceType type, void *info)
{
    restore_device(*this, type, info, restore_kind::graceful);
}

void
DeviceManager::RestoreDeviceHitless (DeviceType type, void *info)
{
    restore_device(*this, type, info, restore_kind::hitless);
}
