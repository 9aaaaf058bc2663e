// The poll timers' periods, in seconds, from poll_tm (microseconds).
#pragma once

#include <cstdint>

// The device service: at least once a millisecond.
double user_poll_period(uint32_t poll_tm);
// The ports: at least every 10 ms when polled instead of interrupted; 0
// for no timer.
double ports_poll_period(bool poll_port, uint32_t poll_tm);
