// A clock for the event threads' timers that tests advance instead of
// sleeping.
#pragma once

#include <cstdint>

namespace sdk::event_thread::timer_test {

// Timers started from now on run on a test clock that starts at 0 and
// moves only by advance_ms; timers already started keep the real clock.
void use_test_clock(void);
// Timers started from now on run on the real clock again.
void use_real_clock(void);
// Moves the test clock and returns once every event thread has fired its
// timers due by the new time, in time order. Not from an event thread.
void advance_ms(uint64_t ms);

}    // namespace sdk::event_thread::timer_test
