// The kinds of events a device subscribes to: the uplink's link and
// transceiver events and the device manager's signals.
#pragma once

#include <cstdint>

namespace rareva {

enum event_type_t : uint32_t {
    EVENT_TYPE_PORT = 0,
    EVENT_TYPE_GRACEFUL_UPGRADE = 1,
    EVENT_TYPE_HITLESS_UPGRADE = 2,
    EVENT_TYPE_HAL = 3,
    EVENT_TYPE_LIF = 4,
    EVENT_TYPE_HEARTBEAT = 5,
};
constexpr uint32_t EVENT_TYPE_COUNT = 6;

}    // namespace rareva
