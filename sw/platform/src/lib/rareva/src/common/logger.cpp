/*
 * Holds the process's two syslog-backed loggers and the level they run at. init reads the level
 * from the environment, checks the log directory, then builds and publishes both loggers; logger
 * and syslogger hand out what was last published, which is null before init and after a start that
 * fails on the directory. The pointers go through the atomic shared_ptr functions, so a caller on
 * another thread keeps its logger alive while init replaces it. configured_level is a plain
 * variable shared by init and toggle_debug, so those two need to be kept from overlapping.
 */
#include "rareva/logger.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "sdk/lib/syslog_sink.hpp"
#include "sdk/stack_trace.hpp"

namespace utils::logger {

namespace {

constexpr const char *LOG_PATTERN = "%L [%Y-%m-%d %H:%M:%S.%f] (%t) %v";
// How messages name the levels, by number.
constexpr const char *LEVEL_NAMES[] = {"trace", "debug",    "info", "warning",
                                       "error", "critical", "off"};

std::shared_ptr<spdlog::logger> main_logger;
std::shared_ptr<spdlog::logger> system_logger;
spdlog::level::level_enum configured_level = spdlog::level::debug;

// An unset variable and a word that matches none both give debug. The match is exact and
// case-sensitive, and a word's index is its level number: "warn" sits at index 3, which is
// spdlog's warning level.
spdlog::level::level_enum
level_from_env (void)
{
    // The words the configuration uses, in level order.
    static constexpr const char *words[] = {"trace", "debug", "info", "warn",
                                            "error", "critical", "off"};
    const char *value = getenv("RAREVA_LOG_LEVEL");
    if (value == nullptr) {
        return spdlog::level::debug;
    }
    for (int level = 0; level < int(std::size(words)); level++) {
        if (strcmp(value, words[level]) == 0) {
            return spdlog::level::level_enum(level);
        }
    }
    return spdlog::level::debug;
}

// A missing log directory is created; one that cannot be made or written
// leaves the process without loggers.
bool
log_dir_usable (void)
{
    const char *dir = getenv("PERSISTENT_LOG_DIR");
    if (dir == nullptr) {
        return true;
    }
    struct stat st;
    // mkdir makes one level only, so a path whose parent is absent too ends in the failure branch.
    if (stat(dir, &st) != 0) {
        if (mkdir(dir, 0755) != 0) {
            fprintf(stderr, "Log directory %s/ doesn't exist, failed to create one\n", dir);
            return false;
        }
    } else if (access(dir, W_OK) != 0) {
        fprintf(stderr, "No permissions to create log file in %s\n", dir);
        return false;
    }
    return true;
}

// A format error leaves a stack trace on standard error before its text.
void
on_log_error (const std::string &msg)
{
    // Written straight to standard error, not through a logger, so a failing format cannot lead
    // back into this handler.
    sdk::lib::print_stack_trace(stderr);
    fprintf(stderr, "log error: %s\n", msg.c_str());
}

std::shared_ptr<spdlog::logger>
make_logger (const char *name)
{
    auto made = std::make_shared<spdlog::logger>(name, std::make_shared<syslog_sink>(name));
    made->set_pattern(LOG_PATTERN);
    made->set_error_handler(on_log_error);
    return made;
}

}    // namespace

void
init (void)
{
    // A failed start leaves no logger, not one of an earlier start.
    std::atomic_store(&main_logger, std::shared_ptr<spdlog::logger>());
    std::atomic_store(&system_logger, std::shared_ptr<spdlog::logger>());
    configured_level = level_from_env();
    if (!log_dir_usable()) {
        return;
    }
    spdlog::set_level(configured_level);

    auto made = make_logger("rareva");
    // This logger is not in spdlog's registry, so the registry-wide level set above does not reach
    // it. toggle_debug sets both levels for the same reason.
    made->set_level(configured_level);
    made->flush_on(spdlog::level::err);
    // Published after its level and flush rule are set, so no reader gets it half configured.
    std::atomic_store(&main_logger, made);
    made->info("Logger initialized... Log level: {}, {}", int(configured_level),
                      LEVEL_NAMES[configured_level]);

    // Registered, so that the registry's level changes reach it.
    spdlog::drop("rareva-syslog");
    auto sys = make_logger("rareva-syslog");
    // register_logger throws on a name already taken, hence the drop before it when init runs
    // again.
    spdlog::register_logger(sys);
    std::atomic_store(&system_logger, sys);
    sys->info("Syslogger initialized!");
}

std::shared_ptr<spdlog::logger>
logger (void)
{
    return std::atomic_load(&main_logger);
}

std::shared_ptr<spdlog::logger>
syslogger (void)
{
    return std::atomic_load(&system_logger);
}

// Switches between the configured level and debug. Nothing happens without a logger, or when trace
// or debug is configured, since debug output is on already. The logger's own level tells the
// direction: with warning configured, the first call finds 3 equal to 3 and goes to 1, the second
// finds 1 and goes back to 3.
void
toggle_debug (void)
{
    auto log = logger();
    if (configured_level < spdlog::level::info || !log) {
        return;
    }
    if (log->level() == configured_level) {
        spdlog::set_level(spdlog::level::debug);
        log->set_level(spdlog::level::debug);
        log->debug("Debug logs ON (rareva)");
        log->flush();
    } else {
        // Logged before the level goes back up, or the message itself would be filtered out.
        log->debug("Debug logs OFF (rareva)");
        log->flush();
        spdlog::set_level(configured_level);
        log->set_level(configured_level);
    }
}

}    // namespace utils::logger

void
rareva_api_trace (const char *msg)
{
    if (msg == nullptr) {
        return;
    }
    static const std::string frame(20, '-');
    NIC_LOG_DEBUG("{} {} {}", frame, msg, frame);
}
