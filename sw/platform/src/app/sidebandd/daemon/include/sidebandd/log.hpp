// The daemon's logger "ncsi.log": one sink that writes every message to the
// system log (opened, written and closed per message under the sink's
// mutex, facility LOG_DAEMON), and the SDK trace hook that feeds it.
#pragma once

#include <spdlog/logger.h>

#include <cstdint>
#include <memory>

#include "sdk/types.hpp"

namespace sidebandd {

// How the sink reaches the system log; tests put their own in.
struct syslog_writer_s {
    void (*open)(const char *ident, int option, int facility);
    void (*write)(int priority, const char *format, const char *message);
    void (*close)(void);
};
// Null puts the system's own back.
void set_syslog_writer(const syslog_writer_s *writer);

constexpr int k_default_level = spdlog::level::info;

// The level that SIDEBANDD_LOG_LEVEL names, info when unset or unknown.
int level_from_env(void);
// spdlog's name of a level.
const char *level_name(int level);

// Makes the logger "ncsi.log" and the process's default logger.
std::shared_ptr<spdlog::logger> make_logger(void);
spdlog::logger *logger(void);

// The SDK trace hook: errors and information reach the logger, the other
// levels are dropped.
int trace_cb(uint32_t mod_id, sdk::types::trace_level_e level, const char *fmt, ...);

// Formats like printf and logs the text.
[[gnu::format(printf, 2, 3)]] void log(int level, const char *fmt, ...);

}    // namespace sidebandd

#define SIDEBANDD_LOG_(level, fmt, ...)                                                  \
    sidebandd::log(level, "[%s:%d] " fmt, __FILE__, __LINE__, ##__VA_ARGS__)
#define SIDEBANDD_LOG_ERR(fmt, ...) SIDEBANDD_LOG_(spdlog::level::err, fmt, ##__VA_ARGS__)
#define SIDEBANDD_LOG_INFO(fmt, ...) SIDEBANDD_LOG_(spdlog::level::info, fmt, ##__VA_ARGS__)
