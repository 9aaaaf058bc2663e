// The Ethernet device type's table for the device manager: the PFs and
// their VFs from the profiles, their pass-through VFs handed to that
// type's table, restores, the pipeline's device API, the queue-state
// report and the upgrade's checks.
#include <cstring>
#include <memory>
#include <vector>

#include <boost/property_tree/ptree.hpp>

#include "core/device_ops.hpp"
#include "devspawn/mdev.hpp"
#include "eth_pstate.hpp"
#include "eth_store_room.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/logger.hpp"
#include "rareva/port.hpp"

namespace {

// The only pipeline whose devices are marked quiesced by the check itself.
constexpr const char *QUIESCE_AT_CHECK_PIPELINE = "tesca";
constexpr char DPDK_KERNEL[] = "DPDK";

Eth &
as_eth (Device &dev)
{
    return static_cast<Eth &>(dev);
}

void
eth_create (DeviceManager &dm, void *spec, std::map<std::string, std::string> *hostif_macs)
{
    // The PF owns its eth_devspec; a PF that cannot be registered takes it
    // along.
    const auto *eth_spec = static_cast<eth_devspec *>(spec);
    const bool kyv_vf = eth_spec->kyv_vf;
    std::vector<Eth *> eths = Eth::factory(&dm, dm.dev_api, spec, dm.pd_client, hostif_macs, dm.evloop);
    Eth *pf = eths.front();
    for (Eth *eth : eths) {
        eth->SetType(ETH);
        if (!dm.RegisterDevice(eth->spec->name, eth)) {
            // Nobody could reach it: stop it serving rather than keep it.
            if (eth == pf) {
                pf = nullptr;
            }
            delete eth;
        }
    }
    // The pass-through VFs are devices of their own type, built on the PF.
    const DeviceOps *kyv = device_ops(KYV);
    if (kyv_vf && pf != nullptr && kyv != nullptr && kyv->create != nullptr) {
        kyv->create(dm, pf, nullptr);
    }
    if (pf != nullptr && Eth::IsHostDev(pf->spec->eth_type) && !pf->CreateHostDevice()) {
        NIC_LOG_ERR("{}: CreateHostDevice() failed", pf->spec->name);
    }
}

// The Ethernet entries of a profile's list, each read into its spec, when
// the backup store can hold all their devices; the caller makes them.
std::vector<std::unique_ptr<eth_devspec>>
eth_entries (DeviceManager &dm, const boost::property_tree::ptree &list,
             std::map<std::string, std::string> *hostif_macs, const std::string &profile)
{
    std::vector<std::unique_ptr<eth_devspec>> specs;
    std::vector<const eth_devspec *> weighed;
    for (const auto &entry : list) {
        specs.emplace_back(Eth::ParseConfig(entry, hostif_macs));
        weighed.push_back(specs.back().get());
    }
    eth_store_room_check(dm.CurrentStore(), weighed, profile);
    return specs;
}

void
eth_load_platform_profile (DeviceManager &dm, const boost::property_tree::ptree &platform)
{
    rareva_api_trace("Loading Mnic devices");
    if (auto mnics = platform.get_child_optional("mnic_dev")) {
        for (auto &spec :
             eth_entries(dm, *mnics, nullptr, "platform profile " + dm.platform_profile_path)) {
            if (spec->mac_addr == 0) {
                spec->mac_addr = dm.mac_plan.NextMnicMac();
            }
            dm.AddDevice(ETH, spec.release(), nullptr);
        }
    }
}

void
eth_load_host_profile (DeviceManager &dm, const boost::property_tree::ptree &,
                   const boost::property_tree::ptree &host,
                   std::map<std::string, std::string> *hostif_macs)
{
    rareva_api_trace("Loading Eth devices");
    if (auto eths = host.get_child_optional("eth_dev")) {
        for (auto &spec :
             eth_entries(dm, *eths, hostif_macs, "host profile " + dm.host_profile_path)) {
            if (spec->mac_addr == 0) {
                spec->mac_addr = dm.mac_plan.NextHostMac();
            }
            spec->host_dev = 1;
            dm.AddDevice(ETH, spec.release(), hostif_macs);
        }
    }
}

void
eth_restore (DeviceManager &dm, void *saved, bool graceful)
{
    auto *info = static_cast<EthDevInfo *>(saved);
    rareva::Port *port = rareva::Port::GetPortByNo(info->eth_spec->uplink_port_num);
    Eth *eth = new Eth(&dm, dm.dev_api, info, dm.pd_client, port, dm.evloop);
    eth->SetType(ETH);
    if (graceful) {
        eth->UpgradeGracefulInit(eth->spec);
    } else {
        eth->UpgradeHitlessInit(eth->spec);
    }
    const std::string name = eth->spec->name;
    if (!dm.RegisterDevice(name, eth)) {
        delete eth;
        return;
    }
    if (graceful) {
        NIC_LOG_DEBUG("Restored ETH device {} after graceful upgrade", name);
    } else {
        NIC_LOG_DEBUG("Restored ETH device {} after hitless/stateful upgrade", name);
    }
    if (Eth::IsHostDev(eth->spec->eth_type)) {
        dm.PciemgrConnectOnce();
    }
}

void
eth_set_hal_client (Device &dev, sdk::platform::devapi *api)
{
    as_eth(dev).SetHalClient(api);
}

void
eth_qstate_report (Device &dev, boost::property_tree::ptree &lifs)
{
    as_eth(dev).GenerateQstateInfoJson(lifs);
}

// The CPU and learn management devices restart on their own.
bool
eth_counts_as_recovered (Device &dev)
{
    const EthDevType_s type = as_eth(dev).spec->eth_type;
    return type != ETH_MNIC_CPU && type != ETH_MNIC_LEARN;
}

bool
dpdk_driver (const Eth &eth)
{
    // Exactly the word and its terminator: "DPDK-20" is another driver.
    return eth.dev_pstate != nullptr &&
           memcmp(eth.dev_pstate->kernel_ver_str, DPDK_KERNEL, sizeof(DPDK_KERNEL)) == 0;
}

sdk::sdk_ret_t
eth_upgrade_compat (DeviceManager &dm, Device &dev, sdk::platform::sysinit_mode_t mode)
{
    Eth &eth = as_eth(dev);
    EthDevInfo info;
    eth.GetEthDevInfo(&info);
    if (info.eth_spec->enable_rdma) {
        NIC_LOG_WARN("RDMA enabled ETH device {} will not function after upgrade",
                     info.eth_spec->name);
    }
    if (dm.pipeline == QUIESCE_AT_CHECK_PIPELINE && mode == sdk::platform::SYSINIT_MODE_GRACEFUL) {
        eth.upgrade_quiesced = true;
    }
    if (Eth::IsHostDev(info.eth_spec->eth_type) && dpdk_driver(eth)) {
        NIC_LOG_ERR("Upgrade is not possible with DPDK driver {}; compat check failed for "
                    "Upgrade",
                    info.eth_spec->name);
        return sdk::SDK_RET_UPG_CC_DPDK_DEVICE_ERR;
    }
    return sdk::SDK_RET_OK;
}

// The card-side devices are management NICs, the out-of-band one created
// first.
mdev_place_t
eth_mdev_place (Device &dev)
{
    const EthDevType_s type = as_eth(dev).spec->eth_type;
    if (!Eth::IsPlatformDev(type)) {
        return MDEV_NONE;
    }
    return type == ETH_MNIC_OOB_MGMT ? MDEV_FIRST : MDEV_IN_ORDER;
}

void
eth_mdev_init (Device &dev, bool skip_hwinit)
{
    if (skip_hwinit) {
        as_eth(dev).LocalDeviceInitSkip();
    } else {
        as_eth(dev).LocalDeviceInit();
    }
}

void
eth_mdev_create_req (Device &dev, mdev_create_req *req)
{
    as_eth(dev).InitDeviceCreateReq(req);
    req->kind = MDEV_KIND_MNIC;
}

// The CPU and learn management devices' first LIF.
sdk::sdk_ret_t
eth_mgmt_lifs_up (Device &dev)
{
    Eth &eth = as_eth(dev);
    if (eth.spec->eth_type != ETH_MNIC_CPU && eth.spec->eth_type != ETH_MNIC_LEARN) {
        return sdk::SDK_RET_OK;
    }
    EthLif *lif = eth.GetLifByIndex(0);
    if (lif == nullptr) {
        NIC_LOG_ERR("{}: lif not present", eth.Name());
        return sdk::SDK_RET_ERR;
    }
    if (!lif->IsLifStateUp()) {
        NIC_LOG_DEBUG("{}: lif not in up state", eth.Name());
        return sdk::SDK_RET_IN_PROGRESS;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
eth_domain_reset (Device &dev, const std::string &domain)
{
    Eth &eth = as_eth(dev);
    const std::string &dev_domain = eth.spec->domain;
    if (dev_domain.empty() || dev_domain == domain) {
        return sdk::SDK_RET_OK;
    }
    if (eth.Reset() != VORTA_RC_SUCCESS) {
        NIC_LOG_ERR("Device reset failed {}", eth.Name());
        return sdk::SDK_RET_DEVICE_RESET_ERR;
    }
    return sdk::SDK_RET_OK;
}

}    // namespace

extern const DeviceOps eth_device_ops = {
    .type = ETH,
    .load_platform_profile = eth_load_platform_profile,
    .load_host_profile = eth_load_host_profile,
    .create = eth_create,
    .soft_create = nullptr,
    .restore = eth_restore,
    .set_hal_client = eth_set_hal_client,
    .qstate_report = eth_qstate_report,
    .upgrade_waits_data_path = true,
    .counts_as_recovered = eth_counts_as_recovered,
    .upgrade_compat = eth_upgrade_compat,
    .proxy_cmd_logged = nullptr,
    .proxy_cmd = nullptr,
    .mdev_place = eth_mdev_place,
    .mdev_init = eth_mdev_init,
    .mdev_create_req = eth_mdev_create_req,
    .mgmt_lifs_up = eth_mgmt_lifs_up,
    .domain_reset = eth_domain_reset,
};
