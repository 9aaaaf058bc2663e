// The temperature sensor chip's two channels.
#pragma once

#include "sdk/platform/sensor/sensor.hpp"

namespace sdk::platform::sensor {

struct channel_s {
    const char *name;
    uint8_t high_reg;
    uint8_t low_reg;
    int32_t warning;
    int32_t critical;
    int32_t fatal;
};

inline constexpr channel_s BOARD_CHANNEL = {"boardtemp", 0x00, 0x15, 0, 0, 0};
inline constexpr channel_s DIE_CHANNEL = {"dietemp", 0x01, 0x10, 85, 95, 105};

// Clears the record and fills it from the channel: 0, or SENSOR_EINVAL.
int read_channel(const channel_s &channel, temp_sensor_s *sensor);

}    // namespace sdk::platform::sensor
