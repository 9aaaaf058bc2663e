// The card's temperature, power and voltage sensors: the temperature sensor
// chip on the SMBus, the power monitor's hwmon files and the board's
// input-current reading. Temperatures in whole °C, power in µW, voltage in
// mV; a threshold of 0 means none. The functions keep no state and may run
// on any thread. Each returns 0, or -22 when a reading failed; fields
// filled before the failure keep their values.
#pragma once

#include <cstdint>

namespace sdk::platform::sensor {

constexpr int SENSOR_EINVAL = -22;
constexpr int MAX_TEMP_SENSORS = 3;

struct temp_sensor_s {
    char name[32];    // NUL-padded
    int32_t temperature;
    int32_t warning;
    int32_t critical;
    int32_t fatal;
};
static_assert(sizeof(temp_sensor_s) == 48);

struct system_temperature_sensors_s {
    int32_t count;
    temp_sensor_s sensor[MAX_TEMP_SENSORS];
};
static_assert(sizeof(system_temperature_sensors_s) == 148);

struct system_temperature_s {
    int32_t board_temp;
    int32_t die_temp;
    int32_t hbm_temp;
    int32_t hbm_warning_temp;
    int32_t hbm_critical_temp;
};

struct system_power_s {
    uint32_t pin;
    uint32_t pout1;
    uint32_t pout2;
};

struct system_voltage_s {
    int32_t vin;
    int32_t vout1;
    int32_t vout2;
};

// Count 2: entry 0 "boardtemp", entry 1 "dietemp", whose temperature the
// simulation file may replace (below).
int read_system_temperatures(system_temperature_sensors_s *sensors);
// The die sensor named "thermalmon"; the simulation file applies.
int read_thermalmon_temperature(temp_sensor_s *sensor);
// The measured board and die values, never the simulated one.
int read_temperatures(system_temperature_s *temps);
int read_powers(system_power_s *power);
int read_voltages(system_voltage_s *voltage);

// The simulation file: {"dietemp": N} with N a whole number 0..255, as a
// number or as text, replaces the die temperature. It is honoured only
// when it is a regular file, not a link, owned by root or the process's
// user and writable by nobody else: a die temperature past its fatal
// threshold power-cycles the card.
constexpr char TEMP_SIM_FILE[] = "/tmp/temp_sim.json";

}    // namespace sdk::platform::sensor

// For callers that bind by name.
extern "C" {
int zhc_sys_temperature_read(sdk::platform::sensor::system_temperature_sensors_s *sensors);
int zhc_sys_thermalmon_read(sdk::platform::sensor::temp_sensor_s *sensor);
int zhc_sys_powers_read(sdk::platform::sensor::system_power_s *power);
int zhc_sys_voltages_read(sdk::platform::sensor::system_voltage_s *voltage);
}
