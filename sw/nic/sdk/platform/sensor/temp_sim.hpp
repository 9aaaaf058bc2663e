// The simulation file's die temperature.
#pragma once

#include <cstdint>

namespace sdk::platform::sensor {

// Replaces *temperature with the simulation file's value when the file is
// there, trusted and holds a valid one; otherwise leaves it.
void apply_temp_sim(int32_t *temperature);

}    // namespace sdk::platform::sensor
