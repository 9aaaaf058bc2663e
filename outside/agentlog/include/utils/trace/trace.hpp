// The agent's logger. Every line goes to the trace log; error lines go to
// the error log as well. Each log is a set of rotating files: the file
// itself and up to `max_files` older ones ("agent.1.log" the newest for
// "agent.log"), none larger than `file_size` bytes. The logger keeps its
// own trace level, and lines above it are dropped.
//
// Threads: a log may be written, flushed and have its level read or set
// from any thread at once (spdlog's thread-safe sinks; the level under
// lock_). trace_init and destroy come before and after the threads that
// log.
#pragma once

#include <spdlog/async_logger.h>
#include <spdlog/logger.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/types.hpp"

namespace utils {

class log;

// Makes the agent's logger. Null for an empty name or path, a file size or
// count of 0, a file that cannot be opened, or a trace level above verbose.
// Lines are written by the logging thread itself when `sync` is set;
// otherwise one writer thread writes them, on the CPUs of `cpu_mask` (any
// CPU for 0).
log *trace_init(const char *name, uint64_t cpu_mask, bool sync,
                const char *err_file, const char *trace_file, size_t file_size,
                size_t max_files, sdk::types::trace_level_e trace_level);

class log {
public:
    // Writes what is pending and closes the files.
    static void destroy(log *logger);

    std::shared_ptr<spdlog::logger> logger(void) const { return logger_; }
    sdk::types::trace_level_e trace_level(void) const;
    void set_trace_level(sdk::types::trace_level_e level);
    void flush(void);

    // The spdlog level that stands for a trace level.
    static spdlog::level::level_enum spdlog_level(sdk::types::trace_level_e level);

private:
    friend log *trace_init(const char *, uint64_t, bool, const char *,
                           const char *, size_t, size_t,
                           sdk::types::trace_level_e);

    log() = default;
    ~log();

    std::shared_ptr<spdlog::details::thread_pool> writer_;    // when async
    std::shared_ptr<spdlog::logger> logger_;
    mutable std::mutex lock_;
    sdk::types::trace_level_e level_ = sdk::types::TRACE_LEVEL_NONE;
};

}    // namespace utils
