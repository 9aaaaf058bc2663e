// A printf-style log hook of a C library into a logger: the message is
// formatted on the caller's stack (such libraries log from any thread)
// into 1024 bytes, longer text cut at 1023 characters, and one trailing
// newline is dropped, as the logger's pattern ends each line itself.
#pragma once

#include <cstdarg>

#include <spdlog/logger.h>

namespace utils {

constexpr size_t PRINTF_HOOK_BUF_SIZE = 1024;

// Nothing is logged without a logger.
void printf_hook(spdlog::logger *logger, spdlog::level::level_enum level, const char *fmt,
                 va_list ap);

}    // namespace utils
