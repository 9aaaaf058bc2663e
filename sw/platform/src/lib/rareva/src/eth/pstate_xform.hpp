// Carrying a persistent record from the previous process's store into the
// store this process writes, for every kind of record the devices keep.
#pragma once

#include <cstddef>

#include "rareva/module_version.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::lib {
class shmstore;
}
class DeviceHost;

// One kind of record: its size, the bytes a conversion carries over
// ([carry_begin, carry_end)) and how a new record starts. Every record
// starts with its own u32 version.
struct pstate_layout_s {
    size_t size;
    size_t carry_begin;
    size_t carry_end;
    void (*set_creation_values)(void *record);
};

// The record name of from_store made available in to_store: records of
// the same layout are copied whole into a different store, records of
// another layout get the carried bytes in a record of the new layout. A
// missing store, a missing or wrong-sized record or a segment that cannot
// be made is an error line and a failure; nothing short is ever read.
sdk::sdk_ret_t pstate_xform(const char *name, sdk::types::module_version_s cur,
                            sdk::types::module_version_s prev, sdk::lib::shmstore *to_store,
                            sdk::lib::shmstore *from_store, const pstate_layout_s &layout);

// pstate_xform with the device manager's versions and stores (the backup
// store written for the next process, the restore store of the last one):
// the backup store on success, else null (also without a manager).
sdk::lib::shmstore *pstate_open(DeviceHost *host, const char *name, const pstate_layout_s &layout);
// The same again at the upgrade's sync step (the last process may have
// changed its records since); nothing to do without a restore store.
sdk::sdk_ret_t pstate_sync(DeviceHost *host, const char *name, const pstate_layout_s &layout);
