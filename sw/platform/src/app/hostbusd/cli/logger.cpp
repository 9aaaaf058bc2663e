// The logger "hostbusd" and the PCIe libraries' hooks into it.
#include "hostbusdcli/logger.hpp"

#include <cstdarg>
#include <cstdlib>

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include "hostbusd/pciemgrenv.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/lib/printf_hook.hpp"
#include "sdk/lib/syslog_sink.hpp"

namespace hostbusd {

namespace {

constexpr const char *LOGGER_NAME = "hostbusd";
constexpr const char *LOG_PATTERN = "%+";
constexpr int PCIESYS_LOGGER_VERSION = 2;

// The logger is looked up by name on each call and not kept, so one dropped from the registry and
// made again is picked up without setting the hooks anew.
void
log_formatted (spdlog::level::level_enum level, const char *fmt, va_list ap)
{
    utils::printf_hook(spdlog::get(LOGGER_NAME).get(), level, fmt, ap);
}

void
log_debug (const char *fmt, va_list ap)
{
    log_formatted(spdlog::level::debug, fmt, ap);
}

void
log_info (const char *fmt, va_list ap)
{
    log_formatted(spdlog::level::info, fmt, ap);
}

void
log_warn (const char *fmt, va_list ap)
{
    log_formatted(spdlog::level::warn, fmt, ap);
}

void
log_error (const char *fmt, va_list ap)
{
    log_formatted(spdlog::level::err, fmt, ap);
}

void
log_flush (void)
{
}

// Handed over by address, so it has static storage and outlives logger_init. The entries are
// positional: two swapped hooks would still compile, and messages would be logged at the wrong
// level.
const pciesys_logger_t LOGGER_HOOKS = {log_debug, log_info, log_warn, log_error, log_flush};

}    // namespace

void
logger_init (const pciemgrenv_t *env)
{
    // register_logger throws when the name is already taken, so a second call skips the whole
    // block. It then does not read log_stdout again and only sets the hooks.
    if (!spdlog::get(LOGGER_NAME)) {
        std::vector<spdlog::sink_ptr> sinks = {std::make_shared<utils::syslog_sink>(LOGGER_NAME)};
        if (env->log_stdout) {
            sinks.push_back(std::make_shared<spdlog::sinks::stdout_sink_mt>());
        }
        auto logger = std::make_shared<spdlog::logger>(LOGGER_NAME, sinks.begin(), sinks.end());
        logger->set_pattern(LOG_PATTERN);
        // spdlog loggers start at level info, which would drop whatever log_debug sends.
        logger->set_level(spdlog::level::debug);
        spdlog::register_logger(logger);
    }
    if (!spdlog::get(LOGGER_NAME)) {
        exit(EXIT_FAILURE);
    }
    pciesys_set_logger(&LOGGER_HOOKS, PCIESYS_LOGGER_VERSION);
}

}    // namespace hostbusd
