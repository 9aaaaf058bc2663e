// The LIFs the driver initialised, as the device record lists them.
#pragma once

#include <cstdint>

struct ethdev_pstate_v1_s;

// Appends id unless it is listed already; false (nothing added) when the
// list is full.
bool active_lif_add(ethdev_pstate_v1_s *pstate, uint16_t id);
// The last entry takes the place of id; an id not listed changes nothing.
void active_lif_remove(ethdev_pstate_v1_s *pstate, uint16_t id);
