// The device profiles and the registry of devices.
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

#include "hostbus/pciemgr.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/eth.hpp"
#include "rareva/ftl_dev.hpp"
#include "rareva/hostif_macs.hpp"
#include "rareva/kyv_dev.hpp"
#include "rareva/logger.hpp"
#include "sdk/json_read.hpp"

namespace {

constexpr uint32_t ETH_IFINDEX_TYPE = 0x40000000;
constexpr uint32_t IFINDEX_PORT_MASK = 0x0FFFFFFF;

double
seconds_since (clock_t start)
{
    return double(clock() - start) / CLOCKS_PER_SEC;
}

bool
readable (const std::string &path)
{
    return access(path.c_str(), R_OK) == 0;
}

// "oob" as a boolean, "true"/"false" or 1/0; anything else is false.
bool
uplink_oob (const boost::property_tree::ptree &entry)
{
    auto text = entry.get_optional<std::string>("oob");
    return text && (*text == "true" || *text == "1");
}

std::mutex device_info_lock;
uint32_t device_info_lines;

}    // namespace

sdk::sdk_ret_t
DeviceManager::GenerateMacAddr (void)
{
    mac_plan.Generate(platform_tree, rareva::read_card_fru_key);
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
DeviceManager::LoadPlatformDevProfile (std::string path)
{
    clock_t start = clock();
    rareva_api_trace("Loading Platform device Config");
    if (!path.empty()) {
        platform_profile_path = path;
    }
    NIC_LOG_DEBUG("Device json - Platform: {}", platform_profile_path);
    if (!readable(platform_profile_path)) {
        NIC_LOG_WARN("Unable to access platform device.json at {}", platform_profile_path);
        return sdk::SDK_RET_ERR;
    }
    platform_tree.clear();
    sdk::json_read(platform_profile_path, platform_tree);
    GenerateMacAddr();

    if (auto uplinks = platform_tree.get_child_optional("network.uplink")) {
        for (const auto &entry : *uplinks) {
            uint32_t port = entry.second.get<uint32_t>("port");
            CreateUplink(ETH_IFINDEX_TYPE | (port & IFINDEX_PORT_MASK), port,
                         uplink_oob(entry.second));
        }
    }
    rareva_api_trace("Loading Mnic devices");
    if (auto mnics = platform_tree.get_child_optional("mnic_dev")) {
        for (const auto &entry : *mnics) {
            eth_devspec *spec = Eth::ParseConfig(entry, nullptr);
            if (spec->mac_addr == 0) {
                spec->mac_addr = mac_plan.NextMnicMac();
            }
            AddDevice(ETH, spec, nullptr);
        }
    }
    rareva_api_trace("Loading FTL devices");
    if (auto ftls = platform_tree.get_child_optional("ftl_dev")) {
        for (const auto &entry : *ftls) {
            AddDevice(FTL, FtlDev::ParseConfig(entry), nullptr);
        }
    }
    NIC_LOG_DEBUG("Loading Platform Device Config Done in {:.3f}s", seconds_since(start));
    return sdk::SDK_RET_OK;
}

void
rareva::read_hostif_macs (const std::string &path, std::map<std::string, std::string> *macs)
{
    boost::property_tree::ptree tree;
    sdk::json_read(path, tree);
    for (const auto &entry : tree.get_child("host-interface")) {
        (*macs)[entry.second.get<std::string>("name")] = entry.second.get<std::string>("mac");
    }
}

sdk::sdk_ret_t
DeviceManager::LoadHostDevProfile (std::string path, std::string hostif_mac)
{
    clock_t start = clock();
    std::map<std::string, std::string> hostif_macs;
    rareva_api_trace("Loading Host device Config");
    if (!path.empty()) {
        host_profile_path = path;
    }
    NIC_LOG_DEBUG("Device json - Host: {}", host_profile_path);
    if (!readable(host_profile_path)) {
        NIC_LOG_WARN("Unable to access host device.json at {}", host_profile_path);
        return sdk::SDK_RET_ERR;
    }
    host_tree.clear();
    sdk::json_read(host_profile_path, host_tree);
    // Host devices are PCIe functions: the manager hears of each one as it
    // is added, so it is reached before the first.
    if (!host_tree.empty()) {
        PciemgrConnectOnce();
    }

    if (!hostif_mac.empty() && readable(hostif_mac)) {
        try {
            rareva::read_hostif_macs(hostif_mac, &hostif_macs);
        } catch (const std::exception &e) {
            std::cerr << e.what() << std::endl;
            NIC_LOG_ERR("Error parsing {}", hostif_mac);
        }
    }
    rareva_api_trace("Loading Eth devices");
    if (auto eths = host_tree.get_child_optional("eth_dev")) {
        for (const auto &entry : *eths) {
            eth_devspec *spec = Eth::ParseConfig(entry, &hostif_macs);
            if (spec->mac_addr == 0) {
                spec->mac_addr = mac_plan.NextHostMac();
            }
            spec->host_dev = 1;
            AddDevice(ETH, spec, &hostif_macs);
        }
    }
    rareva_api_trace("Loading Crypt devices");
    if (host_tree.get_child_optional("crypto_dev")) {
        NIC_LOG_WARN("crypto_dev of the host profile {} ignored: crypto devices come from the "
                     "platform profile",
                     host_profile_path);
    }
    if (auto crypts = platform_tree.get_child_optional("crypto_dev")) {
        for (const auto &entry : *crypts) {
            if (crypt_devspec *spec = CryptDev::ParseConfig(entry)) {
                AddDevice(CRYPT, spec, nullptr);
            }
        }
    }
    if (pcie_mgr != nullptr && pci_cfg_initialized) {
        NIC_LOG_INFO("Finalizing PCI configuration");
        pcie_mgr->finalize(0);
    }
    upg_state = UPG_STATE_DEVICES_ACTIVE;
    NIC_LOG_DEBUG("Loading Host device Config Done in {:.3f}s", seconds_since(start));
    return sdk::SDK_RET_OK;
}

void
DeviceManager::AddDevice (DeviceType type, void *spec,
                          std::map<std::string, std::string> *hostif_macs)
{
    if (type == DEBUG) {
        NIC_LOG_ERR("Unsupported Device Type DEBUG");
        return;
    }
    if (type == CRYPT) {
        AddCryptDevice(std::unique_ptr<crypt_devspec>(static_cast<crypt_devspec *>(spec)));
        return;
    }
    if (type == FTL) {
        AddFtlDevice(spec);
        return;
    }
    if (type != ETH) {
        NIC_LOG_ERR("Unsupported Device Type {}", device_type_str(type));
        return;
    }
    // The PF owns its eth_devspec; a PF that cannot be registered takes it
    // along.
    const auto *eth_spec = static_cast<eth_devspec *>(spec);
    const std::string pf_name = eth_spec->name;
    const bool kyv_vf = eth_spec->kyv_vf;
    std::vector<Eth *> eths = Eth::factory(dev_api, spec, pd_client, hostif_macs, evloop);
    Eth *pf = eths.front();
    for (Eth *eth : eths) {
        eth->SetType(ETH);
        if (!RegisterDevice(eth->spec->name, eth)) {
            // Nobody could reach it: stop it serving rather than keep it.
            if (eth == pf) {
                pf = nullptr;
            }
            delete eth;
        }
    }
    if (kyv_vf && pf != nullptr) {
        AddKyvDevices(pf);
    }
    if (pf != nullptr && Eth::IsHostDev(pf->spec->eth_type) && !pf->CreateHostDevice()) {
        NIC_LOG_ERR("{}: CreateHostDevice() failed", pf->spec->name);
    }
}

void
DeviceManager::AddCryptDevice (std::unique_ptr<crypt_devspec> spec)
{
    // Every crypto device plans its records from the start of "cryptodev"
    // and takes the engine's 32 ring slots: a second one would overwrite
    // the first one's.
    if (!GetDevicesByType(CRYPT).empty()) {
        NIC_LOG_ERR("{}: a crypto device exists already; only one is supported", spec->name);
        return;
    }
    if (devices.count(spec->name) != 0) {
        NIC_LOG_ERR("Device {} exists already; the new one is not registered", spec->name);
        return;
    }
    auto *dev = new CryptDev(dev_api, spec.release(), pd_client, evloop);
    dev->SetType(CRYPT);
    dev->Init();
    RegisterDevice(dev->Name(), dev);
}

std::vector<CryptDevInfo *>
DeviceManager::GetCryptDevStateInfo (void)
{
    std::vector<CryptDevInfo *> infos;
    for (Device *dev : GetDevicesByType(CRYPT)) {
        auto *info = new CryptDevInfo{};
        auto *crypt = static_cast<CryptDev *>(dev);
        crypt->GetCryptDevInfo(info);
        NIC_LOG_DEBUG("adding {} to save list", crypt->Name());
        infos.push_back(info);
    }
    return infos;
}

void
DeviceManager::RestoreCryptDevice (CryptDevInfo *info, bool stateful)
{
    auto *dev = new CryptDev(dev_api, info, pd_client, evloop);
    dev->SetType(CRYPT);
    if (stateful) {
        dev->UpgradeStatefulInit();
        NIC_LOG_INFO("Restored CRYPT device {} after stateful upgrade", dev->Name());
    } else {
        dev->UpgradeRecoveryInit();
        NIC_LOG_INFO("Restored CRYPT device {} after process recovery", dev->Name());
    }
    RegisterDevice(dev->Name(), dev);
}

// The PF's pass-through VFs, each a device of its own under its name.
void
DeviceManager::AddKyvDevices (Eth *pf)
{
    for (KyvDev *kyv : KyvDev::factory(dev_api, pf->spec, pd_client, pf)) {
        kyv->SetType(KYV);
        if (!RegisterDevice(kyv->Name(), kyv)) {
            delete kyv;
        }
    }
}

bool
DeviceManager::RegisterDevice (const std::string &name, Device *dev)
{
    // A second device under one name would leave the first one running
    // unreachable, its resources and event slots held.
    if (!devices.emplace(name, dev).second) {
        NIC_LOG_ERR("Device {} exists already; the new one is not registered", name);
        return false;
    }
    return true;
}

Device *
DeviceManager::GetDevice (std::string name)
{
    auto it = devices.find(name);
    return it == devices.end() ? nullptr : it->second;
}

std::vector<Device *>
DeviceManager::GetDevicesByType (DeviceType type)
{
    std::vector<Device *> found;
    for (auto &[name, dev] : devices) {
        if (dev->GetType() == type) {
            found.push_back(dev);
        }
    }
    return found;
}

Device *
DeviceManager::GetDeviceByLifTypeHost (uint32_t lif)
{
    for (auto &[name, dev] : devices) {
        if (dev->IsHostLif(lif)) {
            return dev;
        }
    }
    return nullptr;
}

void
DeviceManager::WritePlatformDeviceInfo (const char *name, uint64_t bar_addr, uint32_t lif)
{
    if (config_dir.empty()) {
        return;
    }
    std::lock_guard<std::mutex> guard(device_info_lock);
    std::string path = config_dir + "/gen/device_info.txt";
    FILE *f = fopen(path.c_str(), device_info_lines == 0 ? "w" : "a");
    if (f == nullptr) {
        return;
    }
    if (device_info_lines == 0) {
        fprintf(f, "Name BarAddr LifNum\n");
    }
    fprintf(f, "%s 0x%lx %u\n", name, (unsigned long)bar_addr, lif);
    fclose(f);
    device_info_lines++;
}

sdk::sdk_ret_t
DeviceManager::GenerateQstateInfoJson (std::string path)
{
    boost::property_tree::ptree lifs;
    for (auto &[name, dev] : devices) {
        if (dev->GetType() == ETH) {
            static_cast<Eth *>(dev)->GenerateQstateInfoJson(lifs);
        }
    }
    boost::property_tree::ptree root;
    root.add_child("lifs", lifs);
    boost::property_tree::write_json(path, root);
    return sdk::SDK_RET_OK;
}
