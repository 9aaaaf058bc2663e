// What the flow-aging device and LIF read of the device manager: its
// current state store (where they create and open their records), the
// previous one, and the record versions of both.
#pragma once

#include "rareva/device_host.hpp"
#include "rareva/ftl_lif.hpp"

namespace sdk::lib {
class shmstore;
}

// The current store is current_store(host) (rareva/device_host.hpp).
sdk::lib::shmstore *ftl_previous_store(DeviceHost *host);
module_version_t ftl_current_version(DeviceHost *host);
module_version_t ftl_previous_version(DeviceHost *host);
