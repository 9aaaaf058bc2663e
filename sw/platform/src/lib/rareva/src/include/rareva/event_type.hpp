// The kinds of device-manager event a device subscribes to.
#pragma once

#include <cstdint>

namespace rareva {

enum event_type_t : uint32_t {
    EVENT_TYPE_HAL = 3,
};

}    // namespace rareva
