// The LLDP code's lines, through the logger the agent hands down
// (lldp_logger_set), which may be missing: each begins with the function
// and the source line.
#pragma once

#include "sdk/types.hpp"
#include "utils/trace/trace.hpp"

namespace core {
extern utils::log *g_lldp_logger;
}    // namespace core

// func: the name the line gives, which for a reader's helpers is the
// reader's.
#define LLDP_LOG(level, spd, func, fmt, ...)                                                \
    do {                                                                                    \
        utils::log *lldp_log_ = core::g_lldp_logger;                                        \
        if (lldp_log_ && lldp_log_->logger() && lldp_log_->trace_level() >= (level)) {      \
            lldp_log_->logger()->spd("[{}:{}] " fmt, func, __LINE__, ##__VA_ARGS__);        \
        }                                                                                   \
    } while (0)

#define LLDP_LOG_ERR(fmt, ...) \
    LLDP_LOG(sdk::types::TRACE_LEVEL_ERR, error, __func__, fmt, ##__VA_ARGS__)
#define LLDP_LOG_ERR_IN(func, fmt, ...) \
    LLDP_LOG(sdk::types::TRACE_LEVEL_ERR, error, func, fmt, ##__VA_ARGS__)
#define LLDP_LOG_DEBUG(fmt, ...) \
    LLDP_LOG(sdk::types::TRACE_LEVEL_DEBUG, debug, __func__, fmt, ##__VA_ARGS__)
