// Carrying persistent records across a process upgrade.
#include "pstate_xform.hpp"

#include <cstdint>
#include <cstring>

#include "rareva/device_host.hpp"
#include "rareva/logger.hpp"
#include "sdk/lib/shmstore/shmstore.hpp"

namespace {

// Reads the u32 at the start of a record. It serves only the log lines; whether records are copied
// or converted is decided by the module versions.
uint32_t
record_version (const void *record)
{
    uint32_t version;
    memcpy(&version, record, sizeof(version));
    return version;
}

// The record of that name in the store, when it has the layout's size.
uint8_t *
open_record (sdk::lib::shmstore *store, const char *name, const pstate_layout_s &layout)
{
    void *seg = store->open_segment(name);
    if (seg == nullptr) {
        NIC_LOG_ERR("{}: No pstate in store {}", name, store->name());
        return nullptr;
    }
    // The size must match exactly, because pstate_xform copies layout.size bytes or a range inside
    // them without checking again.
    const size_t size = store->segment_size(name);
    if (size != layout.size) {
        NIC_LOG_ERR("{}: pstate in store {} has {} bytes, expected {}", name, store->name(), size,
                    layout.size);
        return nullptr;
    }
    return static_cast<uint8_t *>(seg);
}

// The target's record: the one it holds, or a new one with the creation
// values.
uint8_t *
target_record (sdk::lib::shmstore *store, const char *name, const pstate_layout_s &layout)
{
    // A record already there is used as it stands. Creation values go only into a new one, so a
    // repeated sync does not reset the fields outside the carried range.
    if (store->segment_exists(name)) {
        return open_record(store, name, layout);
    }
    void *seg = store->create_segment(name, layout.size, 0);
    if (seg == nullptr) {
        NIC_LOG_ERR("{}: Failed to create pstate in store {}", name, store->name());
        return nullptr;
    }
    layout.set_creation_values(seg);
    return static_cast<uint8_t *>(seg);
}

}    // namespace

// The source record is checked before the target is touched, so a missing or wrong-sized source
// never leaves a fresh target record behind.
sdk::sdk_ret_t
pstate_xform (const char *name, sdk::types::module_version_s cur,
              sdk::types::module_version_s prev, sdk::lib::shmstore *to_store,
              sdk::lib::shmstore *from_store, const pstate_layout_s &layout)
{
    if (from_store == nullptr) {
        NIC_LOG_ERR("{}: No store to restore the pstate from", name);
        return sdk::SDK_RET_INVALID_ARG;
    }
    const uint8_t *from = open_record(from_store, name, layout);
    if (from == nullptr) {
        return sdk::SDK_RET_ENTRY_NOT_FOUND;
    }
    // With a single store the record is already where it is needed. Success still means that it
    // exists with the right size, as open_record has just checked.
    if (to_store == from_store) {
        return sdk::SDK_RET_OK;    // converted in place, if ever
    }
    if (to_store == nullptr) {
        NIC_LOG_ERR("{}: No store to write the pstate to", name);
        return sdk::SDK_RET_INVALID_ARG;
    }
    uint8_t *to = target_record(to_store, name, layout);
    if (to == nullptr) {
        return sdk::SDK_RET_ERR;
    }
    // With the same layout the whole record is copied, its version word included.
    if (cur.same_layout(prev)) {
        // The new process reads its records from the store it writes.
        memcpy(to, from, layout.size);
        NIC_LOG_INFO("{}: pstate copied, version {}.{}, pstate {}", name, prev.minor, prev.major,
                     record_version(from));
        return sdk::SDK_RET_OK;
    }
    // Only the half-open range is carried, at the same offsets on both sides: with carry_begin 8
    // and carry_end 100, the 92 bytes from 8 to 99. The target keeps the rest, including its
    // version word when the range starts behind it.
    memcpy(to + layout.carry_begin, from + layout.carry_begin,
           layout.carry_end - layout.carry_begin);
    NIC_LOG_INFO("{}: pstate converted, version {}.{} -> {}.{}, pstate {} -> {}", name, prev.minor,
                 prev.major, cur.minor, cur.major, record_version(from), record_version(to));
    return sdk::SDK_RET_OK;
}

namespace {

// Takes versions and stores from the device manager; one 64-bit module version yields both the
// current and the previous version.
sdk::sdk_ret_t
xform_by_device_manager (DeviceHost *host, const char *name, const pstate_layout_s &layout)
{
    if (host == nullptr) {
        NIC_LOG_ERR("{}: No device manager to restore the pstate with", name);
        return sdk::SDK_RET_INVALID_OP;
    }
    const uint64_t version = host->ModuleVersion();
    return pstate_xform(name, sdk::types::module_version_current(version),
                        sdk::types::module_version_previous(version), host->CurrentStore(),
                        host->PreviousStore(), layout);
}

}    // namespace

// A process that was not started from another's state has nothing to carry
// again.
sdk::sdk_ret_t
pstate_sync (DeviceHost *host, const char *name, const pstate_layout_s &layout)
{
    // A null host is not taken as nothing to do: it falls through to xform_by_device_manager,
    // which logs it and returns an error.
    if (host != nullptr && host->PreviousStore() == nullptr) {
        NIC_LOG_DEBUG("{}: No restored pstate to sync", name);
        return sdk::SDK_RET_OK;
    }
    return xform_by_device_manager(host, name, layout);
}

// Unlike pstate_sync, this fails without a restore store, because pstate_xform refuses a null
// source. The result is the store and not the record, so the caller still has to open the segment
// by name.
sdk::lib::shmstore *
pstate_open (DeviceHost *host, const char *name, const pstate_layout_s &layout)
{
    if (xform_by_device_manager(host, name, layout) != sdk::SDK_RET_OK) {
        return nullptr;
    }
    return host->CurrentStore();
}
