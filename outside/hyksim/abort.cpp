/*
 * Formats the caller's arguments into one prefixed line on standard error, then ends the process
 * without returning.
 */
#include "abort.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace hyksim {

void
fatal (const char *format, ...)
{
    va_list va;
    va_start(va, format);
    std::fputs("hyksim: ", stderr);
    std::vfprintf(stderr, format, va);
    std::fputc('\n', stderr);
    va_end(va);
    std::abort();
}

}    // namespace hyksim
