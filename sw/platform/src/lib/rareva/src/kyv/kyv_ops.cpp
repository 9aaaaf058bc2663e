// The pass-through device type's table for the device manager: the VFs of
// a PF, built when the Ethernet type creates the PF, and their commands
// handed on through the PF's page. No upgrade carries them.
#include "core/device_ops.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/kyv_dev.hpp"

namespace {

KyvDev &
as_kyv (Device &dev)
{
    return static_cast<KyvDev &>(dev);
}

// The spec is the PF: each of its pass-through VFs a device of its own
// under its name.
void
kyv_create (DeviceManager &dm, void *pf_dev, std::map<std::string, std::string> *)
{
    auto *pf = static_cast<Eth *>(pf_dev);
    for (KyvDev *kyv : KyvDev::factory(dm.dev_api, pf->spec, dm.pd_client, pf)) {
        kyv->SetType(KYV);
        if (!dm.RegisterDevice(kyv->Name(), kyv)) {
            delete kyv;
        }
    }
}

void
kyv_set_hal_client (Device &dev, sdk::platform::devapi *api)
{
    as_kyv(dev).SetHalClient(api);
}

uint8_t
kyv_proxy_cmd (Device &dev, void *cmd, void *req_data, void *comp)
{
    return as_kyv(dev).CmdHandler(cmd, req_data, comp, req_data);
}

}    // namespace

extern const DeviceOps kyv_device_ops = {
    .type = KYV,
    .load_platform_profile = nullptr,
    .load_host_profile = nullptr,
    .create = kyv_create,
    .soft_create = nullptr,
    .restore = nullptr,
    .set_hal_client = kyv_set_hal_client,
    .qstate_report = nullptr,
    .upgrade_waits_data_path = true,
    .counts_as_recovered = nullptr,
    .upgrade_compat = nullptr,
    .proxy_cmd_logged = KyvDev::PrintCmdLog,
    .proxy_cmd = kyv_proxy_cmd,
    .mdev_place = nullptr,
    .mdev_init = nullptr,
    .mdev_create_req = nullptr,
    .mgmt_lifs_up = nullptr,
    .domain_reset = nullptr,
};
