/*
 * Picks three temperatures out of a module's monitoring bytes by fixed offsets and reduces each to
 * whole degrees.
 */
#include "sdk/platform/xcvr/qsfp_temp.hpp"

namespace sdk::platform {

namespace {

constexpr uint32_t TEMPERATURE = 22;
constexpr uint32_t HIGH_ALARM = 128;
constexpr uint32_t HIGH_WARNING = 132;

// The whole degrees of a big-endian signed 1/256 °C value.
uint32_t
degrees (const uint8_t *at)
{
    // The high byte alone holds the whole degrees, rounded down: 0x29C0 (41.75) gives 41, 0xFF80
    // (-0.5) gives -1 and so 0.
    const int8_t whole = static_cast<int8_t>(at[0]);
    return whole < 0 ? 0 : static_cast<uint32_t>(whole);
}

}    // namespace

int
parse_qsfp_temperature (const uint8_t *data, sdk::types::xcvr_temperature_s *temp)
{
    if (data == nullptr || temp == nullptr) {
        return -1;
    }
    temp->temperature = degrees(data + TEMPERATURE);
    temp->alarm_temperature = degrees(data + HIGH_ALARM);
    temp->warning_temperature = degrees(data + HIGH_WARNING);
    return 0;
}

}    // namespace sdk::platform
