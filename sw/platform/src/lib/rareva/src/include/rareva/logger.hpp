// The device manager's loggers: "rareva" for its own lines and
// "rareva-syslog", both into the system log. Until init succeeds both
// handles are empty and every log site skips its line.
#pragma once

#include <memory>

#include <spdlog/spdlog.h>

namespace utils::logger {

// Level from RAREVA_LOG_LEVEL ("trace" .. "off"; any other word, or none,
// gives debug); PERSISTENT_LOG_DIR, when set, must be a writable directory
// (created when missing) or no logger is made.
void init(void);
std::shared_ptr<spdlog::logger> logger(void);
std::shared_ptr<spdlog::logger> syslogger(void);
// Between debug and the level init chose; nothing when that level already
// shows debug lines.
void toggle_debug(void);

}    // namespace utils::logger

// A progress line framed by hyphens, at debug level; null writes nothing.
void rareva_api_trace(const char *msg);

// The log sites: the line is formatted only when the logger exists.
#define RAREVA_LOG(lvl, ...)                                                  \
    do {                                                                      \
        if (auto rareva_log_ = utils::logger::logger()) {                     \
            rareva_log_->lvl(__VA_ARGS__);                                    \
        }                                                                     \
    } while (0)
#define NIC_LOG_TRACE(...) RAREVA_LOG(trace, __VA_ARGS__)
#define NIC_LOG_DEBUG(...) RAREVA_LOG(debug, __VA_ARGS__)
#define NIC_LOG_INFO(...)  RAREVA_LOG(info, __VA_ARGS__)
#define NIC_LOG_WARN(...)  RAREVA_LOG(warn, __VA_ARGS__)
#define NIC_LOG_ERR(...)   RAREVA_LOG(error, __VA_ARGS__)
