/*
 * Creates or reopens a named record in the host's current store. Loading first runs the caller's
 * xform, then opens the segment, so the record is seen only in its current layout.
 */
#include "common/pstate_record.hpp"

#include "device_fatal.hpp"
#include "rareva/device_host.hpp"
#include "rareva/logger.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

void *
pstate_record_create (DeviceHost *host, const std::string &name, size_t size)
{
    sdk::lib::shmstore *store = current_store(host);
    void *seg = store ? store->create_segment(name.c_str(), size, 0) : nullptr;
    if (seg == nullptr) {
        device_fatal("{}: Failed to allocate memory for pstate", name);
    }
    return seg;
}

void *
pstate_record_load (DeviceHost *host, const std::string &name, pstate_record_xform_t xform)
{
    sdk::lib::shmstore *store = current_store(host);
    if (store == nullptr) {
        device_fatal("{}: shm_mem", name);
    }
    // Without a previous store, xform gets the current store as both source and target.
    sdk::lib::shmstore *prev = host->PreviousStore();
    const uint64_t version = host->ModuleVersion();
    if (xform(name.c_str(), module_version_curr(version), module_version_prev(version), store,
              prev ? prev : store) != sdk::SDK_RET_OK) {
        device_fatal("{}: ret == SDK_RET_OK", name);
    }
    void *rec = store->open_segment(name.c_str());
    // Not fatal, unlike a failed xform: null tells the caller that no record exists under this
    // name.
    if (rec == nullptr) {
        NIC_LOG_INFO("{}: no saved pstate, starting with a fresh one", name);
    }
    return rec;
}
