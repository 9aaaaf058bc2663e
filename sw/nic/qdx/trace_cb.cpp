/*
 * Defines the process-wide trace hook, null until some code installs one.
 */
#include "qdx/trace_cb.hpp"

sdk::lib::logger::trace_cb_t g_trace_cb = nullptr;
