// The pipeline code's trace hook: the pipeline table library and the
// pipeline implementation log through it. The agent process points it at
// its own trace function at start-up; it is null until then.
#pragma once

#include "sdk/trace.hpp"

extern sdk::lib::logger::trace_cb_t g_trace_cb;
