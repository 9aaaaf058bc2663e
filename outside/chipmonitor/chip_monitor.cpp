/*
 * Answers the chip's monitoring queries from one process-wide set of readings. The chipmonitor
 * setters write those readings, the getters copy them out, and one mutex covers both sides, so a
 * query on one thread never sees a value half changed by another. The asicpd getters do their work
 * in a lambda handed to callrecord::serve and take the mutex only inside it; the chipmonitor
 * setters write directly and record no call.
 */
#include <cstdio>
#include <mutex>
#include <string>

#include "callrecord/callrecord.hpp"
#include "chipmonitor/chip_readings.hpp"
#include "sdk/asic/pd/asicpd_monitor.hpp"
#include "sdk/platform/vesk/vesk_card_mode.hpp"

namespace {

struct readings_s {
    std::string die_id = "die-0";
    uint32_t core_mhz = 1100;
    uint32_t cpu_mhz = 3000;
    bool cattrip = false;
    bool quillet = false;
};

std::mutex g_lock;

// Built on first use, so a caller running during static initialisation still finds them set.
// Callers must hold g_lock for as long as they use the reference.
readings_s &
readings (void)
{
    static readings_s r;
    return r;
}

sdk::sdk_ret_t
freq_get (const char *call, uint32_t readings_s::*field, uint32_t *freq)
{
    return callrecord::serve(call, "", [&] {
        if (freq == nullptr) {
            return sdk::SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> l(g_lock);
        *freq = readings().*field;
        return sdk::SDK_RET_OK;
    });
}

}    // namespace

namespace sdk::asic::pd {

int
asicpd_die_id_get (char *buf, uint32_t len)
{
    return callrecord::serve(__func__, std::to_string(len), [&] {
        if (buf == nullptr || len == 0) {
            return -1;
        }
        std::lock_guard<std::mutex> l(g_lock);
        // Cuts a long id to len - 1 characters plus the NUL: with len 4, "die-0" arrives as "die"
        // and the call still returns 0.
        snprintf(buf, len, "%s", readings().die_id.c_str());
        return 0;
    });
}

sdk_ret_t
asicpd_unravel_hbm_intrs (bool *cattrip, bool *other, bool log)
{
    return callrecord::serve(__func__, log ? "log" : "quiet", [&] {
        if (cattrip == nullptr || other == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> l(g_lock);
        *cattrip = readings().cattrip;
        *other = false;
        // Cleared under the same lock as the read, so a trip raised by another thread cannot slip
        // in between and be lost.
        readings().cattrip = false;
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_core_freq_get (uint32_t *freq)
{
    return freq_get(__func__, &readings_s::core_mhz, freq);
}

sdk_ret_t
asicpd_cpu_freq_get (uint32_t *freq)
{
    return freq_get(__func__, &readings_s::cpu_mhz, freq);
}

}    // namespace sdk::asic::pd

void
vsk_set_quillet_mode (bool on)
{
    callrecord::record(__func__, on ? "1" : "0", 0);
    std::lock_guard<std::mutex> l(g_lock);
    readings().quillet = on;
}

bool
vsk_quillet_mode (void)
{
    std::lock_guard<std::mutex> l(g_lock);
    return readings().quillet;
}

namespace chipmonitor {

void
die_id_set (const std::string &id)
{
    std::lock_guard<std::mutex> l(g_lock);
    readings().die_id = id;
}

void
core_freq_set (uint32_t mhz)
{
    std::lock_guard<std::mutex> l(g_lock);
    readings().core_mhz = mhz;
}

void
cpu_freq_set (uint32_t mhz)
{
    std::lock_guard<std::mutex> l(g_lock);
    readings().cpu_mhz = mhz;
}

void
hbm_cattrip_raise (void)
{
    std::lock_guard<std::mutex> l(g_lock);
    readings().cattrip = true;
}

void
readings_reset (void)
{
    std::lock_guard<std::mutex> l(g_lock);
    readings() = readings_s{};
}

}    // namespace chipmonitor
