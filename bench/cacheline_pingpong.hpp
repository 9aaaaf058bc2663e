// The cache-line ping-pong between two processors outside a benchmark's
// own loop, for a benchmark that reports its time as a ratio to it.
#pragma once

#include <cstdint>

// The median over `samples` samples of `rounds` round trips each of one
// cache line between a thread on processor a and one on processor b, in
// nanoseconds per round trip.
double cacheline_pingpong_ns(int cpu_a, int cpu_b, uint64_t rounds = 20000, int samples = 5);
