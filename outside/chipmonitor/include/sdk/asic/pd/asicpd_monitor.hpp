// What the chip tells the system monitor: its die id, whether the HBM's
// catastrophic-trip interrupt fired, and the core and CPU clocks. Each
// call is logged through callrecord under its name and can be made to fail
// once with a chosen result (the fills are then left alone).
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::asic::pd {

// The die id as text into buf (at most len bytes with its NUL): 0, or an
// error code.
int asicpd_die_id_get(char *buf, uint32_t len);
// Reports and clears the HBM interrupts: *cattrip when the catastrophic
// trip fired since the last call; *other for the other HBM interrupts.
// `log` asks the chip library to log what it found.
sdk_ret_t asicpd_unravel_hbm_intrs(bool *cattrip, bool *other, bool log);
// Clocks in MHz.
sdk_ret_t asicpd_core_freq_get(uint32_t *freq);
sdk_ret_t asicpd_cpu_freq_get(uint32_t *freq);

}    // namespace sdk::asic::pd
