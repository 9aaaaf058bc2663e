#include "vamir_app/agent_trace.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "utils/trace/trace.hpp"

namespace core {

utils::log *g_trace_logger = nullptr;

sdk::types::trace_level_e
agent_trace_level_from_env (void)
{
    const char *level = getenv("AGENT_TRACE_LEVEL");
    return level ? static_cast<sdk::types::trace_level_e>(strtoul(level, nullptr, 10))
                 : sdk::types::TRACE_LEVEL_DEBUG;
}

// Both are exported for callers outside the process's start, which may
// come before the logger or without one.
void
trace_update (sdk::types::trace_level_e level)
{
    if (g_trace_logger) {
        g_trace_logger->set_trace_level(level);
    }
}

void
flush_logs (void)
{
    if (g_trace_logger) {
        g_trace_logger->flush();
    }
}

}    // namespace core

namespace {

// Whether a line of that level goes to the logger: up to its level for
// errors to debug; verbose lines are left to the spdlog logger's own level.
bool
passes (const utils::log *log, sdk::types::trace_level_e level)
{
    switch (level) {
    case sdk::types::TRACE_LEVEL_ERR:
    case sdk::types::TRACE_LEVEL_WARN:
    case sdk::types::TRACE_LEVEL_INFO:
    case sdk::types::TRACE_LEVEL_DEBUG:
        return log->trace_level() >= level;
    case sdk::types::TRACE_LEVEL_VERBOSE:
        return true;
    default:
        return false;
    }
}

}    // namespace

int
agent_trace_cb (uint32_t mod_id, sdk::types::trace_level_e level, const char *fmt, ...)
{
    (void)mod_id;
    utils::log *log = core::g_trace_logger;
    if (log == nullptr || log->logger() == nullptr || !passes(log, level)) {
        return 0;
    }
    // A dropped line is never formatted.
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);

    auto logger = log->logger();
    logger->log(utils::log::spdlog_level(level), "{}", buf);
    // Errors, warnings and info must survive a crash that follows them;
    // the many debug lines are not worth a flush each.
    if (level <= sdk::types::TRACE_LEVEL_INFO) {
        logger->flush();
    }
    return 0;
}
