// The chip's core clock as the flow-aging LIF converts timestamp ticks
// with it: read from the chip until a read succeeds, then kept for the
// process.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

// The core clock in Hz; a failed read leaves *hz 0 and asks again next time.
sdk::sdk_ret_t ftl_core_clock_hz(uint64_t *hz);
// For tests of another clock: the next conversion reads the chip again.
void ftl_core_clock_forget(void);
