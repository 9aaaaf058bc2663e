// The test clock's state, shared by the timers and the clock's controls.
#pragma once

namespace sdk::event_thread::timer_test {

// Whether timers started now run on the test clock.
bool test_clock_on(void);
// The test clock's time, in seconds.
double test_now(void);

}    // namespace sdk::event_thread::timer_test
