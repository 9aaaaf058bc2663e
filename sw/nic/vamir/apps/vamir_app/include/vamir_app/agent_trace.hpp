// The agent's trace function: every line of the pipeline code of the
// process goes through it (g_trace_cb) into the agent logger, which may be
// absent (no log directory): then every line is dropped.
#pragma once

#include <cstdint>

#include "sdk/types.hpp"

namespace utils {
class log;
}

namespace core {

// AGENT_TRACE_LEVEL as a decimal number (0 for one that is none), debug
// when it is unset.
sdk::types::trace_level_e agent_trace_level_from_env(void);

// Null when the logger could not be made; set once at start.
extern utils::log *g_trace_logger;

// The logger's own trace level, which gates every line.
void trace_update(sdk::types::trace_level_e level);
void flush_logs(void);

}    // namespace core

// Formats on the caller's stack, at most 1,023 characters; errors,
// warnings and info lines are flushed at once. The module is not looked
// at. Returns 0.
int agent_trace_cb(uint32_t mod_id, sdk::types::trace_level_e level, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
