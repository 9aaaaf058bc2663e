// What the flow-aging device and LIF read of the device manager: its
// current state store (where they create and open their records), the
// previous one, and the record versions of both.
#pragma once

#include "rareva/ftl_lif.hpp"

namespace sdk::lib {
class shmstore;
}

sdk::lib::shmstore *ftl_current_store(void);
sdk::lib::shmstore *ftl_previous_store(void);
module_version_t ftl_current_version(void);
module_version_t ftl_previous_version(void);
