// A QSFP module's temperature and its high thresholds, from the module's
// monitoring bytes as SFF-8636 lays them out: the lower page 00h (bytes 0
// to 127) followed by the upper page 03h (bytes 128 to 255).
#pragma once

#include <cstdint>

namespace sdk::types {

// Whole degrees Celsius.
struct xcvr_temperature_s {
    uint32_t temperature;
    uint32_t warning_temperature;    // high warning threshold
    uint32_t alarm_temperature;      // high alarm threshold
};

}    // namespace sdk::types

namespace sdk::platform {

// The bytes this reads: 256 of them.
constexpr uint32_t QSFP_MONITOR_BYTES = 256;

// Fills temp from the 256 bytes: the temperature (bytes 22-23), the high
// alarm (128-129) and high warning (132-133) thresholds, each a signed
// 1/256 °C value of which the whole degrees are kept, below 0 as 0.
// Returns 0, or -1 for a null argument.
int parse_qsfp_temperature(const uint8_t *data, sdk::types::xcvr_temperature_s *temp);

}    // namespace sdk::platform
