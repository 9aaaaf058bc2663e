// The crypto device type's table for the device manager: the one device
// from the platform profile's "crypto_dev" entries, the engine's device API
// at HAL-up; what a restart keeps of each device and one brought back from
// that, for the caller that keeps them.
#include <boost/property_tree/ptree.hpp>

#include "core/device_ops.hpp"
#include "devspawn/mdev.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"

namespace {

void
crypt_create (DeviceManager &dm, void *devspec, std::map<std::string, std::string> *)
{
    std::unique_ptr<crypt_devspec> spec(static_cast<crypt_devspec *>(devspec));
    // Every crypto device plans its records from the start of "cryptodev"
    // and takes the engine's 32 ring slots: a second one would overwrite
    // the first one's.
    if (!dm.GetDevicesByType(CRYPT).empty()) {
        NIC_LOG_ERR("{}: a crypto device exists already; only one is supported", spec->name);
        return;
    }
    if (dm.devices.count(spec->name) != 0) {
        NIC_LOG_ERR("Device {} exists already; the new one is not registered", spec->name);
        return;
    }
    auto *dev = new CryptDev(&dm, dm.dev_api, spec.release(), dm.pd_client, dm.evloop);
    dev->SetType(CRYPT);
    dev->Init();
    dm.RegisterDevice(dev->Name(), dev);
}

// Crypto devices come from the platform profile only, read with the host
// profile.
void
crypt_load_host_profile (DeviceManager &dm, const boost::property_tree::ptree &platform,
                   const boost::property_tree::ptree &host, std::map<std::string, std::string> *)
{
    rareva_api_trace("Loading Crypt devices");
    if (host.get_child_optional("crypto_dev")) {
        NIC_LOG_WARN("crypto_dev of the host profile {} ignored: crypto devices come from the "
                     "platform profile",
                     dm.host_profile_path);
    }
    if (auto crypts = platform.get_child_optional("crypto_dev")) {
        for (const auto &entry : *crypts) {
            if (crypt_devspec *spec = CryptDev::ParseConfig(entry)) {
                dm.AddDevice(CRYPT, spec, nullptr);
            }
        }
    }
}

void
crypt_set_hal_client (Device &dev, sdk::platform::devapi *api)
{
    static_cast<CryptDev &>(dev).SetHalClient(api);
}

// The card-side device is a management crypto device.
mdev_place_t
crypt_mdev_place (Device &dev)
{
    return static_cast<CryptDev &>(dev).IsPlatformDev() ? MDEV_IN_ORDER : MDEV_NONE;
}

void
crypt_mdev_init (Device &dev, bool skip_hwinit)
{
    auto &crypt = static_cast<CryptDev &>(dev);
    if (skip_hwinit) {
        crypt.LocalDeviceInitSkip();
    } else {
        crypt.LocalDeviceInit();
    }
}

void
crypt_mdev_create_req (Device &dev, mdev_create_req *req)
{
    static_cast<CryptDev &>(dev).InitDeviceCreateReq(req);
    req->kind = MDEV_KIND_MCRYPT;
}

}    // namespace

std::vector<CryptDevInfo *>
crypt_dev_state_infos (DeviceManager &dm)
{
    std::vector<CryptDevInfo *> infos;
    for (Device *dev : dm.GetDevicesByType(CRYPT)) {
        auto *info = new CryptDevInfo{};
        auto *crypt = static_cast<CryptDev *>(dev);
        crypt->GetCryptDevInfo(info);
        NIC_LOG_DEBUG("adding {} to save list", crypt->Name());
        infos.push_back(info);
    }
    return infos;
}

void
crypt_dev_restore (DeviceManager &dm, CryptDevInfo *info, bool stateful)
{
    auto *dev = new CryptDev(&dm, dm.dev_api, info, dm.pd_client, dm.evloop);
    dev->SetType(CRYPT);
    if (stateful) {
        dev->UpgradeStatefulInit();
        NIC_LOG_INFO("Restored CRYPT device {} after stateful upgrade", dev->Name());
    } else {
        dev->UpgradeRecoveryInit();
        NIC_LOG_INFO("Restored CRYPT device {} after process recovery", dev->Name());
    }
    dm.RegisterDevice(dev->Name(), dev);
}

extern const DeviceOps crypt_device_ops = {
    .type = CRYPT,
    .load_platform_profile = nullptr,
    .load_host_profile = crypt_load_host_profile,
    .create = crypt_create,
    .soft_create = nullptr,
    // The crypto devices' restarts are crypt_dev_restore's; the manager's
    // restoring start has none for them.
    .restore = nullptr,
    .set_hal_client = crypt_set_hal_client,
    .qstate_report = nullptr,
    .upgrade_waits_data_path = false,
    .counts_as_recovered = nullptr,
    .upgrade_compat = upgrade_carries,
    .proxy_cmd_logged = nullptr,
    .proxy_cmd = nullptr,
    .mdev_place = crypt_mdev_place,
    .mdev_init = crypt_mdev_init,
    .mdev_create_req = crypt_mdev_create_req,
    .mgmt_lifs_up = nullptr,
    .domain_reset = nullptr,
};
