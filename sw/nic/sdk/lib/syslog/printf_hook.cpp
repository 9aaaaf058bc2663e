/*
 * Expands a printf-style message and passes it to the logger as one entry.
 */
#include "sdk/lib/printf_hook.hpp"

#include <cstdio>
#include <cstring>

namespace utils {

void
printf_hook (spdlog::logger *logger, spdlog::level::level_enum level, const char *fmt, va_list ap)
{
    if (logger == nullptr) {
        return;
    }
    char buf[PRINTF_HOOK_BUF_SIZE];
    vsnprintf(buf, sizeof(buf), fmt, ap);
    // Measured afresh because vsnprintf returns the uncut length: 3000 would index past buf.
    const size_t len = strlen(buf);
    if (len > 0 && buf[len - 1] == '\n') {
        buf[len - 1] = '\0';
    }
    // Passed as an argument, so braces in the text are not parsed.
    logger->log(level, "{}", buf);
}

}    // namespace utils
