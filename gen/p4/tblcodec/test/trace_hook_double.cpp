// The agent's trace hook that the table code logs through: the agent's core
// library is not loaded in the table code's tests, so they define it.
#include "sdk/trace.hpp"

sdk::lib::logger::trace_cb_t g_trace_cb = nullptr;
