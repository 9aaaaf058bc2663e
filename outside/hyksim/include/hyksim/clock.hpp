// The test side of the kernel clock: real by default; a virtual clock stands
// still until a test advances it.
#pragma once

#include <chrono>
#include <cstdint>

namespace hyksim {

// Switches to the virtual clock, standing at its current reading. Call it
// while nothing waits on the clock.
void clock_use_virtual();
void clock_use_real();
bool clock_is_virtual();
// Moves the virtual clock forward; the timers and delayed requests that
// fall due have run when it returns.
void clock_advance(std::chrono::microseconds by);
// Auto mode (virtual clock): once every world, timer queue, helper world
// and the calling thread wait, and none of them is about to go on, the
// clock jumps to the nearest deadline. The calling thread counts as a
// participant until auto mode ends.
void clock_set_auto(bool on);

// The clock's reading in nanoseconds since the process started.
uint64_t clock_now_ns();

}  // namespace hyksim
