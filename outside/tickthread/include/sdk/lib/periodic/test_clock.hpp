// A clock that tests advance instead of sleeping.
#pragma once

#include <cstdint>

namespace sdk::lib::timer_test {

// Timers run on a test clock that starts at 0 ms and moves only by
// advance_ms. False while timers are scheduled.
bool use_test_clock(void);
// Back to the monotonic clock; false while timers are scheduled.
bool use_real_clock(void);
// Moves the test clock and returns once every timer due by the new time
// has fired, in time order. Not from a callback.
void advance_ms(uint64_t ms);
// The time of the timers' clock, in ms.
uint64_t now_ms(void);

}    // namespace sdk::lib::timer_test
