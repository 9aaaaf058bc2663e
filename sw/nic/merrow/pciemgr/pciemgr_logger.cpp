// The PCIe manager's logger and the callbacks the PCIe libraries log
// through.
#include <cstdlib>
#include <string>

#include "pciemgr/pciemgr_thread.hpp"
#include "pciesvc/pciesys.hpp"
#include "sdk/assert.hpp"
#include "sdk/lib/printf_hook.hpp"
#include "sdk/lib/syslog_sink.hpp"

namespace qdxpciemgr::pciemgrapi {

// Borrowed from g_logger_keep, which owns the logger; the callbacks below log through this plain
// pointer.
spdlog::logger *g_pciemgr_logger;

namespace {

constexpr const char *LOGGER_NAME = "hostbusd";
// A warning "port 3 down" comes out as "W [date time] (thread) port 3 down": level letter, time
// with microseconds, thread id, text.
constexpr const char *LOG_PATTERN = "%L [%Y-%m-%d %H:%M:%S.%f] (%t) %v";
constexpr int PCIESYS_LOGGER_VERSION = 2;

std::shared_ptr<spdlog::logger> g_logger_keep;

// Filled by position. The first four callbacks have the same signature, so a swapped pair would
// still compile and log at the wrong level. The table has static storage because
// pciesys_set_logger takes its address.
const pciesys_logger_t pciemgr_logger_table = {
    pciemgr_log_debug, pciemgr_log_info, pciemgr_log_warn, pciemgr_log_error, pciemgr_log_flush,
};

}    // namespace

// Words match exactly and in lower case: "INFO" gives debug, as an unset variable does.
spdlog::level::level_enum
logger_level_from_env (void)
{
    const char *env = getenv("HOSTBUSD_LOG_LEVEL");
    std::string word = env ? env : "";
    if (word == "info") {
        return spdlog::level::info;
    }
    if (word == "warn") {
        return spdlog::level::warn;
    }
    if (word == "error") {
        return spdlog::level::err;
    }
    return spdlog::level::debug;
}

void
logger_init (void)
{
    auto sink = std::make_shared<utils::syslog_sink>(LOGGER_NAME);
    g_logger_keep = std::make_shared<spdlog::logger>(LOGGER_NAME, sink);
    g_pciemgr_logger = g_logger_keep.get();
    SDK_ASSERT(g_pciemgr_logger != nullptr);
    g_pciemgr_logger->set_pattern(LOG_PATTERN);
    g_pciemgr_logger->set_level(logger_level_from_env());
    // Debug is the lowest level chosen above, so each line that passes the level is flushed as it
    // is logged.
    g_pciemgr_logger->flush_on(spdlog::level::debug);
    // Comes last, so that the libraries get the callbacks once the logger has its pattern and
    // level.
    pciesys_set_logger(&pciemgr_logger_table, PCIESYS_LOGGER_VERSION);
}

void
pciemgr_log_debug (const char *fmt, va_list ap)
{
    utils::printf_hook(g_pciemgr_logger, spdlog::level::debug, fmt, ap);
}

void
pciemgr_log_info (const char *fmt, va_list ap)
{
    utils::printf_hook(g_pciemgr_logger, spdlog::level::info, fmt, ap);
}

void
pciemgr_log_warn (const char *fmt, va_list ap)
{
    utils::printf_hook(g_pciemgr_logger, spdlog::level::warn, fmt, ap);
}

void
pciemgr_log_error (const char *fmt, va_list ap)
{
    utils::printf_hook(g_pciemgr_logger, spdlog::level::err, fmt, ap);
}

void
pciemgr_log_flush (void)
{
    // A flush before logger_init finds no logger and does nothing.
    if (g_pciemgr_logger) {
        g_pciemgr_logger->flush();
    }
}

}    // namespace qdxpciemgr::pciemgrapi
