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
#include "core/device_ops.hpp"
#include "core/device_registry.hpp"
#include "rareva/devicemgr.hpp"
#include "rareva/logger.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/lib/thread/thread.hpp"
#include "sdk/upgrade_mode.hpp"

namespace {

// Creates and removes the management devices without blocking on the device library. The registry
// is filtered into a list, turned into a heap-allocated queue and handed to a worker thread, which
// then owns and frees it. The create and destroy workers coordinate through mdevs_present: the
// creator waits for it to be false and sets it when done, and the destroyer clears it. Both use
// the manager through its static instance, so EndPlatformDeviceWorkers has to run before the
// manager goes away. The checks and resets walk the devices and stop at the first failure.
constexpr uint32_t MDEV_THREAD_ID = 8;
constexpr uint64_t MDEV_CORES_MASK = 0xD;
constexpr uint32_t MDEV_CREATE_FLAGS = 2;
constexpr uint32_t MDEV_DESTROY_FLAGS = 0;
// Includes the terminating zero, so at most 31 characters of a name reach remove_mdev.
constexpr size_t MDEV_REMOVE_NAME_LEN = 32;
// Pipelines whose management devices need a pause after the first one.
constexpr const char *OOB_SETTLE_PIPELINES[] = {"vorn", "merrow"};

using create_list_t = std::deque<std::unique_ptr<mdev_create_req>>;
using destroy_list_t = std::deque<std::unique_ptr<char[]>>;

// A device that stands for a card-side management device, with its
// type's table and where its request goes in the queue.
struct platform_dev_s {
    // These are references into the registry, so no entry may be removed from it while such a list
    // is in use. Both callers are done with the list before they return.
    const std::string &name;
    Device &dev;
    const DeviceOps &ops;
    bool first;
};

// The card-side management devices: type by type in the registry's
// order, in name order within a type.
std::vector<platform_dev_s>
platform_devs (DeviceManager &mgr)
{
    std::vector<platform_dev_s> devs;
    for (const DeviceOps *ops : device_types()) {
        if (ops->mdev_place == nullptr) {
            continue;
        }
        for (auto &[name, dev] : mgr.devices) {
            if (dev->GetType() != ops->type) {
                continue;
            }
            // A type may have management devices and others besides, so each device is asked;
            // MDEV_NONE leaves it out of creation and removal alike.
            if (const mdev_place_t place = ops->mdev_place(*dev); place != MDEV_NONE) {
                devs.push_back({name, *dev, *ops, place == MDEV_FIRST});
            }
        }
    }
    return devs;
}

// Queues an entry at the end, or at the front for a device that goes first.
template <typename List, typename Entry>
void
queue_mdev (List &list, Entry entry, bool first)
{
    if (first) {
        // Several devices marked first end up in reverse order: A (first), B (first), C are queued
        // as B, A, C.
        list.push_front(std::move(entry));
    } else {
        list.push_back(std::move(entry));
    }
}

const char *
mdev_kind_str (uint32_t kind)
{
    // Used for the log only, where every kind but MCRYPT prints as MNIC; create_mdev is the place
    // that refuses an unknown kind.
    return kind == MDEV_KIND_MCRYPT ? "MCRYPT" : "MNIC";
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
        // The worker logs this error and carries on with the next request.
        return -EINVAL;
    }
}

void *
create_mdevs (void *ctxt)
{
    // Takes over the list that start_mdev_worker let go of, so it is freed on the early return as
    // well.
    std::unique_ptr<create_list_t> list(static_cast<create_list_t *>(ctxt));
    DeviceManager *mgr = DeviceManager::instance;
    if (mgr == nullptr) {
        NIC_LOG_ERR("[{}:{}] Devmgr instance not found", "create_mdevs", __LINE__);
        return nullptr;
    }
    NIC_LOG_INFO("Waiting until mdev devices are created");
    // Holds creation back while an earlier set is still marked present. destroy_mdevs clears the
    // flag after its removals, so old and new devices do not overlap.
    while (mgr->mdevs_present.load()) {
        sched_yield();
    }
    bool settled = false;
    for (auto &req : *list) {
        NIC_LOG_INFO("{}: Creating mdev", req->name);
        if (int ret = create_mdev(req.get()); ret != 0) {
            NIC_LOG_ERR("{}: Failed to create mdev: {}", req->name, ret);
            // A failed request gets no line in the device info file and does not trigger the pause
            // below; the requests after it are still tried.
            continue;
        }
        mgr->WritePlatformDeviceInfo(req->name, 0, 0);
        // The pause happens at most once per pass, after the first device that was really created,
        // and only if the feature is enabled and the pipeline is in the list. If the first request
        // fails and the second succeeds, it follows the second.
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
    // Set even if requests failed: it says that this pass is over, and it keeps the next creator
    // waiting until a destroy pass clears it.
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
    // Cleared even if a removal failed, since a creator may be spinning on it.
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
        // Makes a repeated call harmless and leaves the slot free for the next worker.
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
    // Can block the caller for as long as the earlier worker runs, including the 30 second pause
    // of a creation pass.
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
    // The worker may already have freed the list by now. release() only forgets the pointer and
    // does not touch the list, so there is no double free; on the failure path above, the
    // unique_ptr still owns it and frees it.
    list.release();
    slot = thr;
    return true;
}

}    // namespace

sdk::sdk_ret_t
DeviceManager::PlatformDeviceCreate (bool skip_hwinit)
{
    auto list = std::make_unique<create_list_t>();
    for (const platform_dev_s &p : platform_devs(*this)) {
        // Runs whether or not hardware setup is skipped. A table that sets mdev_place must also
        // provide mdev_init and mdev_create_req, because both are called without a check.
        p.ops.mdev_init(p.dev, skip_hwinit);
        if (skip_hwinit) {
            continue;
        }
        auto req = std::make_unique<mdev_create_req>();
        // Fields that the type's function does not fill in are zero when the worker reads them.
        memset(req.get(), 0, sizeof(*req));
        p.ops.mdev_create_req(p.dev, req.get());
        NIC_LOG_INFO("{}: Queueing {} device creation", p.name, mdev_kind_str(req->kind));
        queue_mdev(*list, std::move(req), p.first);
    }
    if (skip_hwinit) {
        NIC_LOG_INFO("Finished creating mdev devices (skip_hwinit)");
        return sdk::SDK_RET_OK;
    }
    if (!start_mdev_worker(mdev_create_thread, "MDEV_CREATE", create_mdevs, MDEV_CREATE_FLAGS, std::move(list))) {
        NIC_LOG_ERR("Unable to start mdev creation thread");
        return sdk::SDK_RET_ERR;
    }
    // OK means that the worker has started, not that the devices exist; mdevs_present turns true
    // once the pass is over.
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
DeviceManager::PlatformDeviceDestroy (void)
{
    auto list = std::make_unique<destroy_list_t>();
    for (const platform_dev_s &p : platform_devs(*this)) {
        // The worker gets its own copy of the name and so does not depend on the registry. The
        // buffer starts zeroed and at most 31 bytes are copied, so it stays terminated: a name of
        // 40 characters is cut to its first 31.
        std::unique_ptr<char[]> name(new char[MDEV_REMOVE_NAME_LEN]());
        strncpy(name.get(), p.name.c_str(), MDEV_REMOVE_NAME_LEN - 1);
        queue_mdev(*list, std::move(name), p.first);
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
        const DeviceOps *ops = device_ops(dev->GetType());
        if (ops == nullptr || ops->mgmt_lifs_up == nullptr) {
            continue;
        }
        // The first device whose LIFs are not up decides the result, and later ones are not asked.
        if (sdk::sdk_ret_t ret = ops->mgmt_lifs_up(*dev); ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    NIC_LOG_INFO("learn and cpu lifs are in up state");
    return sdk::SDK_RET_OK;
}

sdk::sdk_ret_t
DeviceManager::DeviceResetHandler (std::string domain)
{
    for (auto &[name, dev] : devices) {
        const DeviceOps *ops = device_ops(dev->GetType());
        if (ops == nullptr || ops->domain_reset == nullptr) {
            continue;
        }
        // Devices go in name order, and a failure leaves the ones after it without a reset.
        if (sdk::sdk_ret_t ret = ops->domain_reset(*dev, domain); ret != sdk::SDK_RET_OK) {
            return ret;
        }
    }
    return sdk::SDK_RET_OK;
}

void
DeviceManager::PciemgrConnectOnce (void)
{
    // On other platforms pcie_mgr stays null, which LoadHostDevProfile checks before it finalizes
    // the configuration.
    if ((platform_type != sdk::platform::PLATFORM_TYPE_HAPS &&
         platform_type != sdk::platform::PLATFORM_TYPE_HW) ||
        pcie_mgr != nullptr) {
        return;
    }
    // Read once per process. Base 0 accepts decimal, octal and hex, so "1" and "0x1" make it
    // secondary, while an unset variable, "0" or text without a leading number does not.
    static const bool secondary = [] {
        const char *role = getenv("QDX_SYSINIT_ROLE");
        return role != nullptr && strtol(role, nullptr, 0) != 0;
    }();
    NIC_LOG_DEBUG("Instantiating PcieMgr client... {}", int(platform_type));
    pcie_client = std::make_unique<pciemgr>(secondary ? "rareva_sec" : "rareva", pcie_evhandler,
                                            evloop);
    // pcie_client owns the object; pcie_mgr is a plain pointer to it and doubles as the mark that
    // the connection was made.
    pcie_mgr = pcie_client.get();
    // Only the primary process in a default start opens the configuration. pci_cfg_initialized
    // records that, so that LoadHostDevProfile finalizes only what was initialised here.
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
    // A creator may still be waiting for mdevs_present to clear. A destroy worker already running
    // clears it from its own thread, so waiting for the creator first does not hold it up.
    end_mdev_worker(mdev_create_thread);
    end_mdev_worker(mdev_destroy_thread);
}
