/*
 * Fills the caller's temperature, power and voltage records from the sensor chip, the hwmon files
 * and the board's input-current code. Temperatures come through read_channel; the two readers that
 * fill temp_sensor_s records then let the simulation file replace the die value, while
 * read_temperatures reports what was measured. Powers and voltages walk a table of hwmon names in
 * step with an array of output pointers, so both must keep one order. A failed read ends the call
 * with SENSOR_EINVAL, and fields stored before it keep their new values.
 */
#include "sdk/platform/sensor/sensor.hpp"

#include <cstring>
#include <iterator>

#include "sdk/lib/pal/pal_monitor.hpp"
#include "sensor_chip.hpp"
#include "sysfs_value.hpp"
#include "temp_sim.hpp"

namespace sdk::platform::sensor {

namespace {

// A rail's power: its own power file when the monitor has one, else its
// current times its voltage.
struct rail_s {
    const char *power;
    const char *current;
    const char *voltage;
};

// Entry i goes to field i in read_powers: pin, pout1, pout2. A null current selects
// board_input_current.
constexpr rail_s RAILS[] = {
    {"power1_input", nullptr, "in1_input"},    // current from the board
    {"power2_input", "curr1_average", "in2_input"},
    {"power3_input", "curr2_average", "in3_input"},
};

constexpr const char *VOLTAGES[] = {"in1_input", "in2_input", "in3_input"};

constexpr uint32_t IIN_READ_RETRIES = 5;
// Multiplies only the board's current code; a current from a hwmon file is used unscaled.
constexpr uint32_t IIN_SCALE = 5;

// Joins two bytes into one code: 0x12 and 0x03 give 0x120 | 0x03 = 291.
int
board_input_current (int32_t *code)
{
    uint8_t iin[2] = {};
    if (sdk::lib::pal_read_iin(iin, sizeof(iin), IIN_READ_RETRIES) != 0) {
        return SENSOR_EINVAL;
    }
    *code = (iin[0] * 16) | iin[1];
    return 0;
}

int
read_rail (const rail_s &rail, uint32_t *power)
{
    int32_t value = 0, current = 0, voltage = 0;
    // A power file that exists but cannot be parsed fails the rail; current times voltage is tried
    // only when the file is absent.
    if (hwmon_exists(rail.power)) {
        if (hwmon_read(rail.power, &value)) {
            return SENSOR_EINVAL;
        }
        *power = static_cast<uint32_t>(value);
        return 0;
    }
    const int rc = rail.current ? hwmon_read(rail.current, &current) : board_input_current(&current);
    if (rc || hwmon_read(rail.voltage, &voltage)) {
        return SENSOR_EINVAL;
    }
    // The product is formed in 64 bits: 200000 * 12000 = 2400000000 is beyond int32_t but still
    // fits the uint32_t result.
    const int64_t scale = rail.current ? 1 : IIN_SCALE;
    *power = static_cast<uint32_t>(int64_t{current} * voltage * scale);
    return 0;
}

}    // namespace

int
read_system_temperatures (system_temperature_sensors_s *sensors)
{
    if (read_channel(BOARD_CHANNEL, &sensors->sensor[0]) ||
        read_channel(DIE_CHANNEL, &sensors->sensor[1])) {
        return SENSOR_EINVAL;
    }
    sensors->count = 2;
    // Index 1 is the die; the board reading and the die's limits stay as read.
    apply_temp_sim(&sensors->sensor[1].temperature);
    return 0;
}

int
read_thermalmon_temperature (temp_sensor_s *sensor)
{
    temp_sensor_s die;
    // Cleared before the read, so a failure leaves zeros and not the caller's old record.
    memset(sensor, 0, sizeof(*sensor));
    if (read_channel(DIE_CHANNEL, &die)) {
        return SENSOR_EINVAL;
    }
    memcpy(sensor->name, "thermalmon", sizeof("thermalmon"));
    sensor->temperature = die.temperature;
    sensor->warning = die.warning;
    sensor->critical = die.critical;
    sensor->fatal = die.fatal;
    apply_temp_sim(&sensor->temperature);
    return 0;
}

int
read_temperatures (system_temperature_s *temps)
{
    temp_sensor_s board, die;
    if (temps == nullptr || read_channel(BOARD_CHANNEL, &board) ||
        read_channel(DIE_CHANNEL, &die)) {
        return SENSOR_EINVAL;
    }
    temps->board_temp = board.temperature;
    temps->die_temp = die.temperature;
    // The hbm fields are filled from the die channel, limits included.
    temps->hbm_temp = die.temperature;
    temps->hbm_warning_temp = die.warning;
    temps->hbm_critical_temp = die.critical;
    return 0;
}

int
read_powers (system_power_s *power)
{
    if (power == nullptr) {
        return SENSOR_EINVAL;
    }
    uint32_t *fields[] = {&power->pin, &power->pout1, &power->pout2};
    for (size_t i = 0; i < std::size(RAILS); i++) {
        if (read_rail(RAILS[i], fields[i])) {
            return SENSOR_EINVAL;
        }
    }
    return 0;
}

int
read_voltages (system_voltage_s *voltage)
{
    if (voltage == nullptr) {
        return SENSOR_EINVAL;
    }
    int32_t *fields[] = {&voltage->vin, &voltage->vout1, &voltage->vout2};
    for (size_t i = 0; i < std::size(VOLTAGES); i++) {
        if (hwmon_read(VOLTAGES[i], fields[i])) {
            return SENSOR_EINVAL;
        }
    }
    return 0;
}

}    // namespace sdk::platform::sensor

using namespace sdk::platform::sensor;

int
zhc_sys_temperature_read (system_temperature_sensors_s *sensors)
{
    return read_system_temperatures(sensors);
}

int
zhc_sys_thermalmon_read (temp_sensor_s *sensor)
{
    return read_thermalmon_temperature(sensor);
}

int
zhc_sys_powers_read (system_power_s *power)
{
    return read_powers(power);
}

int
zhc_sys_voltages_read (system_voltage_s *voltage)
{
    return read_voltages(voltage);
}
