// The pipeline implementation logs through the pipeline code's trace hook
// (g_trace_cb, sdk/trace.hpp), module 11, with the source file and line
// first; while the hook is unset the SDK's fallback prints the message.
#pragma once

#include <cstdlib>

#include "sdk/trace.hpp"

namespace api::impl {

constexpr uint32_t IMPL_MOD_ID = 11;

inline sdk::lib::logger::trace_cb_t
impl_trace_fn (void)
{
    return g_trace_cb ? g_trace_cb : sdk::lib::logger::null_logger_;
}

}    // namespace api::impl

#define IMPL_TRACE_(level, fmt, ...)                                                      \
    api::impl::impl_trace_fn()(api::impl::IMPL_MOD_ID, level, "[%s:%u] " fmt, __FILE__,   \
                               static_cast<unsigned>(__LINE__), ##__VA_ARGS__)
#define IMPL_TRACE_ERR(fmt, ...) IMPL_TRACE_(sdk::types::TRACE_LEVEL_ERR, fmt, ##__VA_ARGS__)
#define IMPL_TRACE_WARN(fmt, ...) IMPL_TRACE_(sdk::types::TRACE_LEVEL_WARN, fmt, ##__VA_ARGS__)
#define IMPL_TRACE_INFO(fmt, ...) IMPL_TRACE_(sdk::types::TRACE_LEVEL_INFO, fmt, ##__VA_ARGS__)
#define IMPL_TRACE_DEBUG(fmt, ...) IMPL_TRACE_(sdk::types::TRACE_LEVEL_DEBUG, fmt, ##__VA_ARGS__)

// Start-up cannot continue past a failed step: the message names the check.
#define IMPL_START_CHECK(cond)                                                            \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            IMPL_TRACE_ERR("start-up stopped: %s", #cond);                                \
            abort();                                                                      \
        }                                                                                 \
    } while (0)
