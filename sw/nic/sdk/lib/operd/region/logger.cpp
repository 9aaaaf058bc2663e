/*
 * Formats messages at five fixed severities and appends them to a region. The level methods come
 * from one macro and pass their arguments to producer::vprintf, which formats the text before the
 * region checks its threshold, so a dropped message still costs its formatting.
 */
#include "sdk/lib/operd/logger.hpp"

#include <cstdarg>

namespace sdk::operd {

logger::logger(const std::string &name) : producer_(producer::create(name)) {}

logger_ptr
logger::create (const std::string &name)
{
    return std::make_shared<logger>(name);
}

#define OPERD_LOGGER_LEVEL(fn, severity)                                      \
    void logger::fn(const char *fmt, ...)                                     \
    {                                                                         \
        va_list args;                                                         \
        va_start(args, fmt);                                                  \
        producer_->vprintf(severity, fmt, args);                              \
        va_end(args);                                                         \
    }

// The formatted length that vprintf returns is discarded.
OPERD_LOGGER_LEVEL(err, SEVERITY_ERROR)
OPERD_LOGGER_LEVEL(warn, SEVERITY_WARNING)
OPERD_LOGGER_LEVEL(info, SEVERITY_INFO)
OPERD_LOGGER_LEVEL(debug, SEVERITY_DEBUG)
OPERD_LOGGER_LEVEL(trace, SEVERITY_TRACE)

}    // namespace sdk::operd
