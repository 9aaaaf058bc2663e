// The live-migration library's events: a process subscribes once to hear
// them. This stand-in delivers none; it keeps whether the process has
// subscribed, for tests to read.
#pragma once

#include "sdk/sdk_ret.hpp"

namespace sarnet {

// SDK_RET_ENTRY_EXISTS when the process has subscribed already.
sdk::sdk_ret_t subscribe_to_events(void);

namespace test {

bool subscribed(void);
void reset(void);

}    // namespace test

}    // namespace sarnet
