/*
 * Reads the chip's core clock in MHz and keeps it in Hz in one process-wide variable, where zero
 * means not read yet.
 */
#include "ftl_age_clock.hpp"

#include "sdk/asic/pd/asicpd_monitor.hpp"

namespace {

uint64_t g_core_clock_hz;

}    // namespace

sdk::sdk_ret_t
ftl_core_clock_hz (uint64_t *hz)
{
    if (g_core_clock_hz == 0) {
        uint32_t mhz = 0;
        if (sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_core_freq_get(&mhz);
            ret != sdk::SDK_RET_OK) {
            *hz = 0;
            return ret;
        }
        // Widened before the multiplication, because 5000 MHz in Hz no longer fits in 32 bits.
        g_core_clock_hz = uint64_t(mhz) * 1000000;
    }
    *hz = g_core_clock_hz;
    return sdk::SDK_RET_OK;
}

void
ftl_core_clock_forget (void)
{
    g_core_clock_hz = 0;
}
