// The skeleton's lines through the pipeline code's trace hook (g_trace_cb,
// sdk/trace.hpp), which the agent process points at its own trace function
// at start-up; it is null until then. As the SDK hook: set before the
// threads that log start, and called from all of them at once.
#pragma once

#include "sdk/trace.hpp"

namespace core {

// Module id of the pipeline code in trace messages.
constexpr uint32_t MOD_ID_PIPELINE = 11;

// The hook, or the null logger until the process sets it.
inline sdk::lib::logger::trace_cb_t
trace_fn (void)
{
    return g_trace_cb ? g_trace_cb : sdk::lib::logger::null_logger_;
}

}    // namespace core

// One line of the agent's skeleton through the hook, after its source
// file and line.
#define QDX_TRACE_(level, fmt, ...)                                                      \
    ::core::trace_fn()(::core::MOD_ID_PIPELINE, level, "[%s:%u] " fmt, __FILE__,         \
                       unsigned(__LINE__), ##__VA_ARGS__)
#define QDX_TRACE_ERR(fmt, ...) QDX_TRACE_(sdk::types::TRACE_LEVEL_ERR, fmt, ##__VA_ARGS__)
#define QDX_TRACE_WARN(fmt, ...) QDX_TRACE_(sdk::types::TRACE_LEVEL_WARN, fmt, ##__VA_ARGS__)
#define QDX_TRACE_INFO(fmt, ...) QDX_TRACE_(sdk::types::TRACE_LEVEL_INFO, fmt, ##__VA_ARGS__)
#define QDX_TRACE_DEBUG(fmt, ...) QDX_TRACE_(sdk::types::TRACE_LEVEL_DEBUG, fmt, ##__VA_ARGS__)
