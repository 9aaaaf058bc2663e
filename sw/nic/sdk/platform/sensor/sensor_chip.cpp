#include "sensor_chip.hpp"

#include <cstring>

#include "sdk/lib/pal/pal_monitor.hpp"

namespace sdk::platform::sensor {

namespace {

constexpr uint32_t SENSOR_CHIP_ADDR = 0x4c;
constexpr int EIO = -5;

int
read_reg (uint8_t reg, uint8_t *value)
{
    return sdk::lib::smbus_read(value, 1, reg, 1, 0, SENSOR_CHIP_ADDR) == 0 ? 0 : EIO;
}

}    // namespace

int
read_channel (const channel_s &channel, temp_sensor_s *sensor)
{
    memset(sensor, 0, sizeof(*sensor));
    uint8_t high = 0, low = 0;
    if (read_reg(channel.high_reg, &high) || read_reg(channel.low_reg, &low)) {
        return SENSOR_EINVAL;
    }
    // 1 °C per step of the high byte, 1/16 °C per step of the low byte's
    // upper four bits.
    const uint32_t millidegrees = (high * 10000u + (low >> 4) * 625u) / 10u;
    memcpy(sensor->name, channel.name, strnlen(channel.name, sizeof(sensor->name)));
    sensor->temperature = static_cast<int32_t>(millidegrees / 1000);
    sensor->warning = channel.warning;
    sensor->critical = channel.critical;
    sensor->fatal = channel.fatal;
    return 0;
}

}    // namespace sdk::platform::sensor
