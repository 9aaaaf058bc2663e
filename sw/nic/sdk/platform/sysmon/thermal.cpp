// The temperature check with its thermal monitor, auxiliary fan and
// software trip, and the HBM catastrophic-trip check.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "card_files.hpp"
#include "sdk/asic/pd/asicpd_monitor.hpp"
#include "sdk/lib/pal/pal_monitor.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sysmon_log.hpp"

namespace {

using sdk::platform::sensor::temp_sensor_s;

// Software trips and catastrophic trips both write this file, so it holds the record of whichever
// came last.
constexpr char TRIP_FATAL_LOG[] = "/obfl/trip_fatal.log";
// Counted in calls of check_temperature that got a reading; a failed read does not advance the
// count.
constexpr uint32_t SENSOR_LOG_EVERY = 7;    // calls
// Degrees below the warning level at which the fan goes off again. Without this gap a reading
// hovering around the level would switch the fan on and off at every check.
constexpr int FAN_OFF_HYSTERESIS = 10;

// Remembers on which side of the critical level the last good reading lay, so that thermal_monitor
// reports crossings and not levels. NEVER_ABOVE and BELOW_AGAIN lead to the same decisions there.
enum thermal_state_e { NEVER_ABOVE, ABOVE_CRITICAL, BELOW_AGAIN };

uint32_t g_calls;
// Last value logged per sensor index. It starts at 0, so a sensor that first reads 0 is not logged
// until it changes.
int32_t g_logged_temp[sdk::platform::sensor::MAX_TEMP_SENSORS];
thermal_state_e g_thermal_state = NEVER_ABOVE;
bool g_fan_on;
bool g_cattrip_handled;

void
log_sensors_periodically (const system_temperature_sensors_s &s)
{
    // The counter goes back to 0 after a logging pass, so calls 7, 14, 21 and so on log, and then
    // just the sensors whose value differs from the one last logged.
    if (++g_calls < SENSOR_LOG_EVERY) {
        return;
    }
    for (int32_t i = 0; i < s.count && i < sdk::platform::sensor::MAX_TEMP_SENSORS; i++) {
        if (s.sensor[i].temperature != g_logged_temp[i]) {
            SYSMON_LOG(SYSMON_MOD_TEMPERATURE, INFO, "%s sensor = %dC", s.sensor[i].name,
                       s.sensor[i].temperature);
            g_logged_temp[i] = s.sensor[i].temperature;
        }
    }
    g_calls = 0;
}

void
log_every_sensor (const system_temperature_sensors_s &s)
{
    for (int32_t i = 0; i < s.count; i++) {
        const temp_sensor_s &t = s.sensor[i];
        // A critical value of 0 means that the sensor has no such limit, so none is printed.
        if (t.critical) {
            SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "%s sensor = %dC, crittemp %dC", t.name,
                       t.temperature, t.critical);
        } else {
            SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "%s sensor = %dC", t.name, t.temperature);
        }
    }
}

// Returns an event only on the call where the reading crosses the critical level, in either
// direction. With a critical level of 95, readings of 94, 95, 97, 94 give no change, above, no
// change, below. A failed read leaves the state as it was, so the crossing is still reported by
// the next good read.
uint32_t
thermal_monitor (const system_temperature_sensors_s &s)
{
    temp_sensor_s mon;
    if (sdk::platform::sensor::read_thermalmon_temperature(&mon)) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error reading thermal monitoring temperature");
        return SYSMON_THERMAL_NO_CHANGE;
    }
    const uint32_t t = mon.temperature, c = mon.critical;
    if (mon.temperature >= mon.critical) {
        if (g_thermal_state == ABOVE_CRITICAL) {
            return SYSMON_THERMAL_NO_CHANGE;
        }
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Temperature is %uC above threshold is %uC", t, c);
        g_thermal_state = ABOVE_CRITICAL;
        log_every_sensor(s);
        return SYSMON_THERMAL_ABOVE_CRITICAL;
    }
    // Being below the level is news only after having been above it; a normal start reports
    // nothing.
    if (g_thermal_state != ABOVE_CRITICAL) {
        return SYSMON_THERMAL_NO_CHANGE;
    }
    SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Temperature is %uC below threshold is %uC", t, c);
    g_thermal_state = BELOW_AGAIN;
    log_every_sensor(s);
    return SYSMON_THERMAL_BELOW_CRITICAL;
}

void
write_hbm (int temp, int warning, int critical, int fatal)
{
    sdk::lib::pal_write_hbm_temp(temp);
    sdk::lib::pal_write_hbmwarning_temp(warning);
    sdk::lib::pal_write_hbmcritical_temp(critical);
    sdk::lib::pal_write_hbmfatal_temp(fatal);
}

// Mirrors the readings into the CPLD and drives the auxiliary fan from the
// die (or HBM) sensor.
void
mirror_and_fan (const system_temperature_sensors_s &s)
{
    int fan_temp = 0, fan_warning = 0;
    for (int32_t i = 0; i < s.count; i++) {
        const temp_sensor_s &t = s.sensor[i];
        if (strcmp(t.name, "boardtemp") == 0) {
            sdk::lib::pal_write_board_temp(t.temperature);
        } else if (strcmp(t.name, "dietemp") == 0) {
            sdk::lib::pal_write_core_temp(t.temperature);
            // With exactly two sensors the die reading also fills the HBM registers and drives the
            // fan, the part that "hbmtemp" plays otherwise.
            if (s.count == 2) {
                // A non-zero threshold from the catalog replaces the sensor's own fatal value in
                // the CPLD; software_trip still compares against the sensor's value.
                const uint32_t exported = g_sysmon_cfg.catalog
                                              ? g_sysmon_cfg.catalog->exported_fatal_temperature_threshold
                                              : 0;
                write_hbm(t.temperature, t.warning, t.critical,
                          exported ? static_cast<int>(exported) : t.fatal);
                fan_temp = t.temperature;
                fan_warning = t.warning;
            }
        } else if (strcmp(t.name, "hbmtemp") == 0) {
            write_hbm(t.temperature, t.warning, t.critical, t.fatal);
            fan_temp = t.temperature;
            fan_warning = t.warning;
        }
    }
    if (s.count == 0) {
        return;
    }
    // Both tests are strict. With a warning level of 85 the fan starts at 86 and stops at 74; from
    // 75 to 85 it keeps its present state.
    if (!g_fan_on && fan_temp > fan_warning) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Enabling auxilary fan");
        sdk::lib::pal_enable_auxiliary_fan();
        g_fan_on = true;
    } else if (g_fan_on && fan_temp < fan_warning - FAN_OFF_HYSTERESIS) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Disable auxilary fan");
        sdk::lib::pal_disable_auxiliary_fan();
        g_fan_on = false;
    }
}

void
power_cycle (void)
{
    // Flushes the file system's buffers first, since the power cycle would lose a trip record
    // still held in memory.
    sync();
    sdk::lib::pal_power_cycle();
}

FILE *
open_trip_file (void)
{
    // Mode "w" empties an earlier record. The result may be null, and both callers go on to the
    // power cycle in that case.
    return fopen(sysmon::card_file(TRIP_FATAL_LOG).c_str(), "w");
}

void
software_trip (const system_temperature_sensors_s &s)
{
    const time_t now = time(nullptr);
    for (int32_t i = 0; i < s.count; i++) {
        const temp_sensor_s &t = s.sensor[i];
        // A fatal value of 0 means no limit, and the reading must exceed the limit: with 105, a
        // reading of 105 passes and 106 trips.
        if (t.fatal == 0 || t.fatal >= t.temperature) {
            continue;
        }
        char when[32] = {};
        // ctime_r needs at least 26 bytes and ends its text with a newline, which is why the
        // formats that print it have none.
        ctime_r(&now, when);
        FILE *f = open_trip_file();
        SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "SW TRIP %s sensor = %dC fatal temp %dC %s", t.name,
                   t.temperature, t.fatal, when);
        if (f) {
            fprintf(f, "SW TRIP %s sensor = %dC fatal temp %dC %s", t.name, t.temperature,
                    t.fatal, when);
            fclose(f);
        } else {
            SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Unable to create sw trip file, rebooting");
        }
        power_cycle();
    }
}

}    // namespace

// Runs one check from a single snapshot of the sensors. The trip test comes before the callback,
// so a slow callback cannot delay a power cycle.
void
check_temperature (void)
{
    system_temperature_sensors_s s{};
    // A failed read ends the check before the fan, the thermal state or the callback is touched.
    if (int rc = sdk::platform::sensor::read_system_temperatures(&s)) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error getting temperatures %d", rc);
        return;
    }
    log_sensors_periodically(s);
    const uint32_t event = thermal_monitor(s);
    mirror_and_fan(s);
    software_trip(s);
    if (g_sysmon_cfg.temp_event_cb) {
        // The callback takes a non-const pointer, so it gets a copy of its own, which lives only
        // until the callback returns.
        system_temperature_sensors_s copy = s;
        g_sysmon_cfg.temp_event_cb(&copy, g_sysmon_state, event);
    }
}

void
check_cattrip (void)
{
    bool cattrip = false, other = false;
    sdk::asic::pd::asicpd_unravel_hbm_intrs(&cattrip, &other, false);
    // The flag limits the process to one power cycle request, even while the interrupt stays
    // raised.
    if (!cattrip || g_cattrip_handled) {
        return;
    }
    const time_t now = time(nullptr);
    // The file is created before the sensors are read, so a record of the trip exists, though
    // empty, even when that read fails.
    if (FILE *f = open_trip_file()) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "cattrip file created, rebooting");
        system_temperature_sensors_s s{};
        if (sdk::platform::sensor::read_system_temperatures(&s)) {
            SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Unable to read temperatures");
        } else {
            char when[32] = {};
            ctime_r(&now, when);
            for (int32_t i = 0; i < s.count; i++) {
                fprintf(f, "CATTRIP %s sensor = %dC %s", s.sensor[i].name,
                        s.sensor[i].temperature, when);
            }
        }
        fclose(f);
    } else {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR,
                   "Unable to create cattrip file,will not create event. rebooting");
    }
    g_cattrip_handled = true;
    power_cycle();
}
