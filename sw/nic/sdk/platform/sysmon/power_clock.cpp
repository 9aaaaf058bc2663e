// The power check and the clock frequency check.
#include "sdk/asic/pd/asicpd_monitor.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sysmon_log.hpp"

namespace {

// Two checks that read the hardware, compare with the values kept from last time and pass the
// result to a callback. Power is reported on each successful check and logged on a clear change;
// frequencies are reported only when the core clock changes. A failed read ends its check and
// leaves the kept values alone.
constexpr uint32_t UW_PER_MW = 1000;

struct rail_s {
    const char *name;
    // A member pointer, so one loop can serve each rail in the reading, the kept values and the
    // callback's copy.
    uint32_t system_power_s::*field;
};

constexpr rail_s RAILS[] = {
    {"pin", &system_power_s::pin},
    {"pout1", &system_power_s::pout1},
    {"pout2", &system_power_s::pout2},
};

system_power_s g_last_mw;
uint32_t g_core_mhz;
uint32_t g_cpu_mhz;

// More than 10 % away from the last reading, either way.
bool
moved (uint32_t now, uint32_t last)
{
    // With a last value of 1000, 900 and 1100 stay quiet while 899 and 1101 count. The double
    // factors avoid 32-bit overflow.
    return now * 10.0 > last * 11.0 || now * 10.0 < last * 9.0;
}

}    // namespace

void
check_power (void)
{
    system_power_s p{};
    if (sdk::platform::sensor::read_powers(&p)) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Reading power failed");
        return;
    }
    for (const rail_s &r : RAILS) {
        const uint32_t mw = p.*r.field / UW_PER_MW;
        if (moved(mw, g_last_mw.*r.field)) {
            SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "Power of %s is %umW", r.name, mw);
        }
        // Updated on every reading, so a slow drift within 10 % per check is not logged.
        g_last_mw.*r.field = mw;
        p.*r.field = mw;
    }
    if (g_sysmon_cfg.power_event_cb) {
        g_sysmon_cfg.power_event_cb(&p);
    }
}

void
check_frequency (void)
{
    uint32_t core = 0, cpu = 0;
    if (sdk::sdk_ret_t rc = sdk::asic::pd::asicpd_core_freq_get(&core); rc != sdk::SDK_RET_OK) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error getting core frequency %u", rc);
        return;
    }
    if (sdk::sdk_ret_t rc = sdk::asic::pd::asicpd_cpu_freq_get(&cpu); rc != sdk::SDK_RET_OK) {
        SYSMON_LOG(SYSMON_MOD_EVENTS, ERR, "Error getting cpu frequency %u", rc);
        return;
    }
    // A change in the CPU clock alone is neither stored nor reported.
    if (core == g_core_mhz) {
        return;
    }
    g_core_mhz = core;
    g_cpu_mhz = cpu;
    if (g_sysmon_cfg.frequency_event_cb) {
        // The core clock is in the low 32 bits and the CPU clock in the high ones; the cast must
        // come before the shift.
        g_sysmon_cfg.frequency_event_cb(core | (static_cast<uint64_t>(cpu) << 32));
    }
}
