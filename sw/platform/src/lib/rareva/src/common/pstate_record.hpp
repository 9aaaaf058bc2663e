// A device's or LIF's persistent record in the device manager's state
// stores: made new in the current store, or carried over from the previous
// process's store and opened in the current one. A device is not left
// serving without its record: a store or record that cannot be had ends
// the process after its error line.
#pragma once

#include <cstddef>
#include <string>

#include "rareva/offload_pstate.hpp"
#include "sdk/sdk_ret.hpp"

class DeviceHost;

// The new record name of size bytes in the current store.
void *pstate_record_create(DeviceHost *host, const std::string &name, size_t size);

// How a record type carries its record from one store into the other.
using pstate_record_xform_t = sdk::sdk_ret_t (*)(const char *name, module_version_t curr,
                                                 module_version_t prev,
                                                 sdk::lib::shmstore *to_store,
                                                 sdk::lib::shmstore *from_store);

// The record carried by xform from the previous store (the current one
// after a fresh start) and opened in the current store; null, after a line
// saying so, when nothing was saved: the caller starts a new one.
void *pstate_record_load(DeviceHost *host, const std::string &name, pstate_record_xform_t xform);
