// The device profiles and the registry of devices.
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>

#include "core/device_registry.hpp"
#include "hostbus/pciemgr.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/hostif_macs.hpp"
#include "rareva/logger.hpp"
#include "sdk/json_read.hpp"

namespace {

// Loads the platform and host JSON profiles, lets each device type pick out its own entries, and
// keeps the name-to-device map that the rest of the manager walks. The platform profile belongs
// first: it yields the MAC plan and the uplinks, and its tree is passed to the host loaders too.
// Loading the host profile connects the PCIe manager beforehand, finalizes its configuration
// afterwards and marks the devices active for upgrades. Operations on a device go through its
// type's table, where a null entry means that the type does not take part.
constexpr uint32_t ETH_IFINDEX_TYPE = 0x40000000;
constexpr uint32_t IFINDEX_PORT_MASK = 0x0FFFFFFF;

double
seconds_since (clock_t start)
{
    // clock() counts the processor time of the whole process, so time spent blocked does not show
    // in the result.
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
    // property_tree keeps JSON values as text, so true and "true" read alike; a missing key gives
    // an empty optional and thus false.
    return text && (*text == "true" || *text == "1");
}

// Guards the line count and the file together, because create_mdevs writes its entries from a
// worker thread.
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
    // A given path is remembered, so a later call with an empty one loads the same file again. The
    // host profile works the same way.
    if (!path.empty()) {
        platform_profile_path = path;
    }
    NIC_LOG_DEBUG("Device json - Platform: {}", platform_profile_path);
    if (!readable(platform_profile_path)) {
        NIC_LOG_WARN("Unable to access platform device.json at {}", platform_profile_path);
        return sdk::SDK_RET_ERR;
    }
    // Cleared only after the file proved readable, so a missing file leaves the earlier tree in
    // place.
    platform_tree.clear();
    sdk::json_read(platform_profile_path, platform_tree);
    // Works on platform_tree, so it has to follow the parse; the types' loaders below then find
    // the MAC plan made.
    GenerateMacAddr();

    if (auto uplinks = platform_tree.get_child_optional("network.uplink")) {
        for (const auto &entry : *uplinks) {
            // Each uplink entry needs a numeric "port": get throws if it is missing or malformed,
            // and nothing here catches that.
            uint32_t port = entry.second.get<uint32_t>("port");
            // The id is the port number with the interface type in its top four bits: port 5
            // becomes 0x40000005. The port number itself is passed on unmasked.
            CreateUplink(ETH_IFINDEX_TYPE | (port & IFINDEX_PORT_MASK), port,
                         uplink_oob(entry.second));
        }
    }
    for (const DeviceOps *ops : device_types()) {
        if (ops->load_platform_profile != nullptr) {
            ops->load_platform_profile(*this, platform_tree);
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
    // Throws if the key is absent, or at an entry without a name or MAC. Entries stored before
    // that remain in the map, and a repeated name keeps its last MAC.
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
        // A bad MAC file does not stop the load: the host loaders run with whatever was read
        // before the exception, possibly nothing.
        try {
            rareva::read_hostif_macs(hostif_mac, &hostif_macs);
        } catch (const std::exception &e) {
            std::cerr << e.what() << std::endl;
            NIC_LOG_ERR("Error parsing {}", hostif_mac);
        }
    }
    for (const DeviceOps *ops : device_types()) {
        if (ops->load_host_profile != nullptr) {
            ops->load_host_profile(*this, platform_tree, host_tree, &hostif_macs);
        }
    }
    // Waits until the types have loaded their host devices, and is skipped if PciemgrConnectOnce
    // did not initialise the configuration, as in a secondary process.
    if (pcie_mgr != nullptr && pci_cfg_initialized) {
        NIC_LOG_INFO("Finalizing PCI configuration");
        pcie_mgr->finalize(0);
    }
    // GetUpgradeState advances from this state only; before it is set, polling just logs an
    // unsupported state.
    upg_state = UPG_STATE_DEVICES_ACTIVE;
    NIC_LOG_DEBUG("Loading Host device Config Done in {:.3f}s", seconds_since(start));
    return sdk::SDK_RET_OK;
}

void
DeviceManager::AddDevice (DeviceType type, void *spec,
                          std::map<std::string, std::string> *hostif_macs)
{
    const DeviceOps *ops = device_ops(type);
    if (ops == nullptr || ops->create == nullptr) {
        NIC_LOG_ERR("Unsupported Device Type {}", device_type_str(type));
        return;
    }
    ops->create(*this, spec, hostif_macs);
}

void
DeviceManager::SoftAddDevice (DeviceType type)
{
    const DeviceOps *ops = device_ops(type);
    // Unlike AddDevice, a type without this entry is passed over silently.
    if (ops != nullptr && ops->soft_create != nullptr) {
        ops->soft_create(*this);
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
    // The map is sorted by name, so the result is in name order, and empty if no device has the
    // type.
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
        // The first device in name order that claims the LIF wins.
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
    // The first successful write of the process truncates what an earlier one left and adds the
    // heading; later writes append. If the open fails, the count stays 0 and the next call starts
    // the file instead.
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
        const DeviceOps *ops = device_ops(dev->GetType());
        // The types add to one shared tree, so the file holds the reports of all devices under
        // "lifs".
        if (ops != nullptr && ops->qstate_report != nullptr) {
            ops->qstate_report(*dev, lifs);
        }
    }
    boost::property_tree::ptree root;
    root.add_child("lifs", lifs);
    // Throws if the file cannot be written, so OK is returned only after a completed write.
    boost::property_tree::write_json(path, root);
    return sdk::SDK_RET_OK;
}
