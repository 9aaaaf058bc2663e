// Numbers from the power monitor's hwmon files.
#pragma once

#include <cstdint>
#include <string>

namespace sdk::platform::sensor {

constexpr char HWMON_DIR[] = "/sys/class/hwmon/hwmon1/";

// Whether the hwmon file (a name in HWMON_DIR) exists.
bool hwmon_exists(const char *file);
// One decimal integer from the hwmon file: 0, or -2 (no file), -5 (no
// read) or -22 (no number).
int hwmon_read(const char *file, int32_t *value);

}    // namespace sdk::platform::sensor
