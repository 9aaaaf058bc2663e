// The SDK libraries' trace hook and its fallback.
//
// Every library logs through sdk::lib::logger::trace_cb_, which the logging
// library holds and the host program may replace; while it is unset the
// messages go to null_logger_, compiled into each library from this header.
//
// Threads: every thread that logs calls the hook, so a hook must be safe
// from several threads at once (null_logger_'s printf is). trace_cb_ itself
// is a plain pointer: a program sets it at its start, before it starts the
// threads that log.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "sdk/types.hpp"

namespace sdk::lib::logger {

using trace_cb_t = int (*)(uint32_t mod_id, sdk::types::trace_level_e level,
                           const char *fmt, ...);

// Held by the logging library; null until a program installs its own.
extern trace_cb_t trace_cb_;

// Formats into 1024 bytes (longer text is cut at 1023 characters) and prints
// the text and a newline on standard output; module and level are ignored.
[[gnu::format(printf, 3, 4)]] inline int
null_logger_ (uint32_t mod_id, sdk::types::trace_level_e level, const char *fmt, ...)
{
    (void)mod_id;
    (void)level;
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return printf("%s\n", buf);
}

inline trace_cb_t
trace_fn (void)
{
    return trace_cb_ ? trace_cb_ : null_logger_;
}

}    // namespace sdk::lib::logger

// The pipeline code's trace hook: the pipeline's table library, its
// implementation and the agent skeleton log through it. Held by the logging
// library beside trace_cb_, so that each of them reaches it below itself;
// null until the agent process points it at its own trace function.
extern sdk::lib::logger::trace_cb_t g_trace_cb;

// Module id of the SDK libraries in trace messages.
#define SDK_MOD_ID_SDK 1u

#define SDK_TRACE_(level, fmt, ...)                                           \
    sdk::lib::logger::trace_fn()(SDK_MOD_ID_SDK, level, "[%s:%d] " fmt,        \
                                 __FILE__, __LINE__, ##__VA_ARGS__)

#define SDK_TRACE_ERR(fmt, ...)                                               \
    SDK_TRACE_(sdk::types::TRACE_LEVEL_ERR, fmt, ##__VA_ARGS__)
#define SDK_TRACE_WARN(fmt, ...)                                              \
    SDK_TRACE_(sdk::types::TRACE_LEVEL_WARN, fmt, ##__VA_ARGS__)
#define SDK_TRACE_INFO(fmt, ...)                                              \
    SDK_TRACE_(sdk::types::TRACE_LEVEL_INFO, fmt, ##__VA_ARGS__)
#define SDK_TRACE_DEBUG(fmt, ...)                                             \
    SDK_TRACE_(sdk::types::TRACE_LEVEL_DEBUG, fmt, ##__VA_ARGS__)
#define SDK_TRACE_VERBOSE(fmt, ...)                                           \
    SDK_TRACE_(sdk::types::TRACE_LEVEL_VERBOSE, fmt, ##__VA_ARGS__)
