/*
 * Builds a spdlog logger over two rotating file sinks and wraps it together with the trace level
 * that gates it. trace_init validates its arguments, opens the sinks, picks a synchronous logger
 * or one fed through a single writer thread, and records the call whether or not it succeeded.
 * Callers then log through the spdlog logger directly, without taking the wrapper's lock, which
 * guards only the level. destroy flushes and then deletes the wrapper, which releases the logger
 * and its writer.
 */
#include "utils/trace/trace.hpp"

#include <pthread.h>
#include <sched.h>

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <iterator>
#include <string>
#include <vector>

#include "callrecord/callrecord.hpp"

namespace utils {

namespace {

constexpr const char *k_pattern = "[%Y-%m-%d %H:%M:%S.%f] [%n] [%l] %v";
constexpr size_t k_async_queue_lines = 8192;

// Pins the calling thread (the async writer) to the CPUs of the mask.
void
pin_to (uint64_t cpu_mask)
{
    // An empty mask leaves the thread with the affinity it inherited.
    if (!cpu_mask) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu = 0; cpu < 64; cpu++) {
        // Bit n stands for CPU n, so a mask of 5 selects CPUs 0 and 2. The constant has to be 64
        // bits wide for the shifts from 32 up.
        if (cpu_mask & (1ull << cpu)) {
            CPU_SET(cpu, &set);
        }
    }
    pthread_setaffinity_np(pthread_self(), sizeof(set), &set);
}

bool
given (const char *s)
{
    return s && s[0];
}

}    // namespace

spdlog::level::level_enum
log::spdlog_level (sdk::types::trace_level_e level)
{
    static constexpr spdlog::level::level_enum levels[] = {
        spdlog::level::off,   spdlog::level::err,   spdlog::level::warn,
        spdlog::level::info,  spdlog::level::debug, spdlog::level::trace,
    };
    // The table is indexed by the trace level, so its order must follow the enum's. A value past
    // the end counts as the most verbose level.
    return level < std::size(levels) ? levels[level] : spdlog::level::trace;
}

log *
trace_init (const char *name, uint64_t cpu_mask, bool sync,
            const char *err_file, const char *trace_file, size_t file_size,
            size_t max_files, sdk::types::trace_level_e trace_level)
{
    // Null strings are replaced, because building a std::string from a null pointer is undefined
    // and refused calls are recorded too.
    const std::string args =
        std::string("name=") + (name ? name : "(null)") +
        " cpu_mask=" + std::to_string(cpu_mask) +
        " sync=" + std::to_string(sync) +
        " err=" + (err_file ? err_file : "(null)") +
        " trace=" + (trace_file ? trace_file : "(null)") +
        " size=" + std::to_string(file_size) +
        " files=" + std::to_string(max_files) +
        " level=" + std::to_string(trace_level);
    int64_t injected = 0;
    // Asked before the arguments are checked, so an injected failure is used up even by a call
    // that would be refused anyway.
    const bool fail = callrecord::take_failure("trace_init", &injected);
    log *made = nullptr;
    if (!fail && given(name) && given(err_file) && given(trace_file) &&
        file_size > 0 && max_files > 0 &&
        trace_level <= sdk::types::TRACE_LEVEL_VERBOSE) {
        try {
            auto trace_sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                trace_file, file_size, max_files);
            auto err_sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                err_file, file_size, max_files);
            // The sink filters for itself: a line first has to pass the logger's level, and then
            // reaches the error file only from err up.
            err_sink->set_level(spdlog::level::err);
            const std::vector<spdlog::sink_ptr> sinks{trace_sink, err_sink};
            std::shared_ptr<spdlog::details::thread_pool> writer;
            std::shared_ptr<spdlog::logger> logger;
            if (sync) {
                logger = std::make_shared<spdlog::logger>(name, sinks.begin(),
                                                          sinks.end());
            } else {
                // A single thread keeps the lines in the order they were queued. The callback runs
                // on that new thread as it starts, so the pinning doesn't affect the caller.
                writer = std::make_shared<spdlog::details::thread_pool>(
                    k_async_queue_lines, 1, [cpu_mask] { pin_to(cpu_mask); });
                // When the queue is full the logging thread waits for room, so no line is dropped.
                logger = std::make_shared<spdlog::async_logger>(
                    name, sinks.begin(), sinks.end(), writer,
                    spdlog::async_overflow_policy::block);
            }
            logger->set_pattern(k_pattern);
            // Nothing below throws: the object is whole or never made.
            made = new log();
            // The async logger refers to its pool only weakly, so this member is what keeps the
            // pool alive.
            made->writer_ = std::move(writer);
            made->logger_ = std::move(logger);
            made->set_trace_level(trace_level);
        } catch (const std::exception &) {
            // A file that cannot be opened, or no writer thread.
        }
    }
    callrecord::record("trace_init", args, made ? 0 : 1);
    return made;
}

void
log::destroy (log *logger)
{
    if (logger) {
        logger->flush();
    }
    delete logger;
}

// Members are destroyed in reverse order of declaration: logger_ first, then writer_, whose pool
// works off its queue and joins its thread.
log::~log() = default;

sdk::types::trace_level_e
log::trace_level (void) const
{
    std::lock_guard<std::mutex> lk(lock_);
    return level_;
}

void
log::set_trace_level (sdk::types::trace_level_e level)
{
    // Both levels change under one lock, so that two concurrent setters can't leave level_ and the
    // spdlog level disagreeing.
    std::lock_guard<std::mutex> lk(lock_);
    level_ = level;
    logger_->set_level(spdlog_level(level));
}

void
log::flush (void)
{
    logger_->flush();
}

}    // namespace utils
