// The device manager as the pipeline API core sees it. Its thread lies
// above the core: the thread is in the process when the agent's main has
// registered its entries with the skeleton (qdx/service_entries.hpp), and
// it signals the core once the manager has initialised, that is handled
// the chip coming up.
#pragma once

#include <chrono>

namespace api {

// Whether the process has the device manager's thread, whose LIFs need the
// uplinks; a process of the pipeline alone makes its own.
bool device_manager_present(void);

// Called by the device manager's thread when its initialisation is done;
// wakes every waiter. Stays signalled.
void device_manager_init_signal(void);
// True once signalled (at once when it is already), false when `limit`
// passes first.
bool device_manager_init_wait(std::chrono::milliseconds limit);

}    // namespace api
