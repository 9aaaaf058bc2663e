// The uplink interfaces that the API core makes for the board's front panel
// once the pipeline is up.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace api {

// The Ethernet interface index of front-panel port `port` (1-based) and the
// uplink interface index over it: kind 1 and kind 4 in bits 28 to 31, slot 1
// in bits 24 to 27, the port in bits 16 to 23.
uint32_t fp_port_eth_ifindex(uint32_t port);
uint32_t fp_port_uplink_ifindex(uint32_t port);

// One uplink (admin state up) per front-panel port of the board catalog,
// through the interfaces' lifecycle; the first failure is returned and the
// uplinks before it stay.
sdk::sdk_ret_t uplinks_create(void);

}    // namespace api
