// The card-side management devices, created and removed on worker threads
// through the device-creation library, the management LIFs' check, the
// domain reset at the end of an upgrade and the PCIe manager connection.
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <thread>

#include "devspawn/mdev.hpp"
#include "hostbus/pciemgr.hpp"
#include "rareva/crypt_dev.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/eth.hpp"
#include "rareva/eth_lif.hpp"
#include "rareva/eth_types.hpp"
#include "rareva/logger.hpp"
#include "rareva/vorta_if.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/upgrade_mode.hpp"

namespace {

constexpr uint32_t MDEV_THREAD_ID = 8;
constexpr uint64_t MDEV_CORES_MASK = 0xD;
constexpr uint32_t MDEV_CREATE_FLAGS = 2;
constexpr uint32_t MDEV_DESTROY_FLAGS = 0;
constexpr size_t MDEV_REMOVE_NAME_LEN = 32;
// Pipelines whose management devices need a pause after the first one.
constexpr const char *OOB_SETTLE_PIPELINES[] = {"vorn", "merrow"};

using create_list_t = std::deque<std::unique_ptr<mdev_create_req>>;
using destroy_list_t = std::deque<std::unique_ptr<char[]>>;

// The card-side Ethernet devices in name order.
std::vector<Eth *>
platform_eths (DeviceManager &mgr)
{
    std::vector<Eth *> eths;
    for (auto &[name, dev] : mgr.devices) {
        if (dev->GetType() == ETH && Eth::IsPlatformDev(static_cast<Eth *>(dev)->spec->eth_type)) {
            eths.push_back(static_cast<Eth *>(dev));
        }
    }
    return eths;
}

// The card-side crypto devices in name order.
std::vector<CryptDev *>
platform_crypts (DeviceManager &mgr)
{
    std::vector<CryptDev *> crypts;
    for (Device *dev : mgr.GetDevicesByType(CRYPT)) {
        if (static_cast<CryptDev *>(dev)->IsPlatformDev()) {
            crypts.push_back(static_cast<CryptDev *>(dev));
        }
    }
    return crypts;
}

bool
settles_after_create (const std::string &pipeline)
{
    for (const char *p : OOB_SETTLE_PIPELINES) {
        if (pipeline == p) {
            return true;
        }
    }
    return false;
}

int
create_mdev (mdev_create_req *req)
{
    switch (req->kind) {
    case MDEV_KIND_MNIC:
        return create_mnic(req);
    case MDEV_KIND_MCRYPT:
        return create_mcrypt(req);
    default:
        return -EINVAL;
    }
}

void *
create_mdevs (void *ctxt)
{
    std::unique_ptr<create_list_t> list(static_cast<create_list_t *>(ctxt));
    DeviceManager *mgr = DeviceManager::instance;
    if (mgr == nullptr) {
        NIC_LOG_ERR("[{}:{}] Devmgr instance not found", "create_mdevs", __LINE__);
        return nullptr;
    }
    NIC_LOG_INFO("Waiting until mdev devices are created");
    while (mgr->mdevs_present.load()) {
        sched_yield();
    }
    bool settled = false;
    for (auto &req : *list) {
        NIC_LOG_INFO("{}: Creating mdev", req->name);
        if (int ret = create_mdev(req.get()); ret != 0) {
            NIC_LOG_ERR("{}: Failed to create mdev: {}", req->name, ret);
            continue;
        }
        mgr->WritePlatformDeviceInfo(req->name, 0, 0);
        if (!settled &&
            sdk::lib::runenv::is_feature_enabled(sdk::lib::FEATURE_OOB_MGMT) ==
                sdk::lib::FEATURE_ENABLED &&
            settles_after_create(mgr->pipeline)) {
            NIC_LOG_INFO("{}: Sleeping for 30s", req->name);
            std::this_thread::sleep_for(std::chrono::seconds(30));
            settled = true;
        }
    }
    list.reset();
    mgr->mdevs_present.store(true);
    NIC_LOG_INFO("Finished creating mdev devices");
    return nullptr;
}

void *
destroy_mdevs (void *ctxt)
{
    std::unique_ptr<destroy_list_t> list(static_cast<destroy_list_t *>(ctxt));
    DeviceManager *mgr = DeviceManager::instance;
    if (mgr == nullptr) {
        NIC_LOG_ERR("[{}:{}] Devmgr instance not found", "destroy_mdevs", __LINE__);
        return nullptr;
    }
    for (auto &name : *list) {
        NIC_LOG_INFO("{}: Destroying mdev", name.get());
        if (int ret = remove_mdev(name.get()); ret != 0) {
            NIC_LOG_ERR("{}: Failed to remove mdev. ret: {}", name.get(), ret);
        }
    }
    mgr->mdevs_present.store(false);
    return nullptr;
}

// Ends the worker a slot holds, waiting for it: it reads the manager.
void
end_mdev_worker (sdk::lib::thread *&slot)
{
    if (slot != nullptr) {
        slot->wait();
        sdk::lib::thread::destroy(slot);
        slot = nullptr;
    }
}

// Starts a worker with its list into slot, after the slot's earlier one;
// false (the list freed) when it cannot.
template <typename List>
bool
start_mdev_worker (sdk::lib::thread *&slot, const char *name, sdk::lib::thread_entry_func_t entry,
                   uint32_t flags, std::unique_ptr<List> list)
{
    end_mdev_worker(slot);
    sdk::lib::thread *thr = sdk::lib::thread::factory(
        name, MDEV_THREAD_ID, sdk::lib::THREAD_ROLE_CONTROL, MDEV_CORES_MASK, entry,
        sched_get_priority_max(SCHED_OTHER), SCHED_OTHER, flags);
    if (thr == nullptr || thr->start(list.get()) != sdk::SDK_RET_OK) {
        if (thr != nullptr) {
            sdk::lib::thread::destroy(thr);
        }
        return false;
    }
    list.release();
    slot = thr;
    return true;
}

bool
is_oob_mgmt (const Eth *eth)
{
    return eth->spec->eth_type == ETH_MNIC_OOB_MGMT;
}

}    // namespace

sdk::sdk_ret_t
DeviceManager::PlatformDeviceCreate (bool skip_hwinit)
{
    auto list = std::make_unique<create_list_t>();
    for (Eth *eth : platform_eths(*this)) {
        if (skip_hwinit) {
            eth->LocalDeviceInitSkip();
            continue;
        }
        eth->LocalDeviceInit();
        auto req = std::make_unique<mdev_create_req>();
        memset(req.get(), 0, sizeof(*req));
        eth->InitDeviceCreateReq(req.get());
        req->kind = MDEV_KIND_MNIC;
        NIC_LOG_INFO("{}: Queueing MNIC device creation", eth->Name());
        if (is_oob_mgmt(eth)) {
            list->push_front(std::move(req));
        } else {
            list->push_back(std::move(req));
        }
    }
    for (CryptDev *crypt : platform_crypts(*this)) {
        if (skip_hwinit) {
            crypt->LocalDeviceInitSkip();
            continue;
        }
        crypt->LocalDeviceInit();
        auto req = std::make_unique<mdev_create_req>();
        memset(req.get(), 0, sizeof(*req));
        crypt->InitDeviceCreateReq(req.get());
        req->kind = MDEV_KIND_MCRYPT;
        NIC_LOG_INFO("{}: Queueing MCRYPT device creation", crypt->Name());
        list->push_back(std::move(req));
    }
    if (skip_hwinit) {
        NIC_LOG_INFO("Finished creating mdev devices (skip_hwinit)");
        return sdk::SDK_RET_OK;
    }
    if (!start_mdev_worker(mdev_create_thread, "MDEV_CREATE", create_mdevs, MDEV_CREATE_FLAGS, std::move(list))) {
        NIC_LOG_ERR("Unable to start mdev creation thread");
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
DeviceManager::PlatformDeviceDestroy (void)
{
    auto list = std::make_unique<destroy_list_t>();
    for (Eth *eth : platform_eths(*this)) {
        std::unique_ptr<char[]> name(new char[MDEV_REMOVE_NAME_LEN]());
        strncpy(name.get(), eth->Name(), MDEV_REMOVE_NAME_LEN - 1);
        if (is_oob_mgmt(eth)) {
            list->push_front(std::move(name));
        } else {
            list->push_back(std::move(name));
        }
    }
    for (CryptDev *crypt : platform_crypts(*this)) {
        std::unique_ptr<char[]> name(new char[MDEV_REMOVE_NAME_LEN]());
        strncpy(name.get(), crypt->Name().c_str(), MDEV_REMOVE_NAME_LEN - 1);
        list->push_back(std::move(name));
    }
    if (!start_mdev_worker(mdev_destroy_thread, "MDEV_DESTROY", destroy_mdevs, MDEV_DESTROY_FLAGS, std::move(list))) {
        NIC_LOG_ERR("Unable to start mdev destruction thread");
        return sdk::SDK_RET_ERR;
    }
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
DeviceManager::CheckMnicsUp (void)
{
    for (auto &[name, dev] : devices) {
        if (dev->GetType() != ETH) {
            continue;
        }
        Eth *eth = static_cast<Eth *>(dev);
        if (eth->spec->eth_type != ETH_MNIC_CPU && eth->spec->eth_type != ETH_MNIC_LEARN) {
            continue;
        }
        EthLif *lif = eth->GetLifByIndex(0);
        if (lif == nullptr) {
            NIC_LOG_ERR("{}: lif not present", eth->Name());
            return sdk::SDK_RET_ERR;
        }
        if (!lif->IsLifStateUp()) {
            NIC_LOG_DEBUG("{}: lif not in up state", eth->Name());
            return sdk::SDK_RET_IN_PROGRESS;
        }
    }
    NIC_LOG_INFO("learn and cpu lifs are in up state");
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
DeviceManager::DeviceResetHandler (std::string domain)
{
    for (auto &[name, dev] : devices) {
        if (dev->GetType() != ETH) {
            continue;
        }
        Eth *eth = static_cast<Eth *>(dev);
        const std::string &dev_domain = eth->spec->domain;
        if (dev_domain.empty() || dev_domain == domain) {
            continue;
        }
        if (eth->Reset() != VORTA_RC_SUCCESS) {
            NIC_LOG_ERR("Device reset failed {}", eth->Name());
            return sdk::SDK_RET_DEVICE_RESET_ERR;
        }
    }
    return sdk::SDK_RET_OK;
}

void
DeviceManager::PciemgrConnectOnce (void)
{
    if ((platform_type != sdk::platform::PLATFORM_TYPE_HAPS &&
         platform_type != sdk::platform::PLATFORM_TYPE_HW) ||
        pcie_mgr != nullptr) {
        return;
    }
    static const bool secondary = [] {
        const char *role = getenv("QDX_SYSINIT_ROLE");
        return role != nullptr && strtol(role, nullptr, 0) != 0;
    }();
    NIC_LOG_DEBUG("Instantiating PcieMgr client... {}", int(platform_type));
    pcie_client = std::make_unique<pciemgr>(secondary ? "rareva_sec" : "rareva", pcie_evhandler,
                                            evloop);
    pcie_mgr = pcie_client.get();
    if (!secondary &&
        sdk::upg::init_mode(sdk::card_path("/.upgrade_init_mode").c_str()) ==
            sdk::platform::SYSINIT_MODE_DEFAULT) {
        NIC_LOG_INFO("Initializing PCI configuration");
        pcie_mgr->initialize(0);
        pci_cfg_initialized = true;
    }
}

void
DeviceManager::EndPlatformDeviceWorkers (void)
{
    end_mdev_worker(mdev_create_thread);
    end_mdev_worker(mdev_destroy_thread);
}
