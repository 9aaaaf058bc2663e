// Test controls of what the chip calls of asicpd_monitor.hpp report. The
// readings are the process's own; a fresh process reads die id "die-0",
// clocks of 1100 and 3000 MHz and no HBM trip.
#pragma once

#include <cstdint>
#include <string>

namespace chipmonitor {

void die_id_set(const std::string &id);
void core_freq_set(uint32_t mhz);
void cpu_freq_set(uint32_t mhz);
// The next asicpd_unravel_hbm_intrs reports a catastrophic trip.
void hbm_cattrip_raise(void);
// The readings of a fresh process again.
void readings_reset(void);

}    // namespace chipmonitor
