// The process's DPDK state: made at load, emptied at unload.
#pragma once

#include "sdk/lib/dpdk/dpdk.hpp"

namespace sdk::lib::dpdk {

extern dpdk_global_config_s g_dpdk_config;

}    // namespace sdk::lib::dpdk
