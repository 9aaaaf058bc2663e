// For command-line programs: an SDK trace hook that shows the messages up to
// a level on standard error and drops the rest (the libraries' progress
// lines), so that only problems reach the terminal.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "sdk/trace.hpp"

namespace sdk::lib::logger {

template <sdk::types::trace_level_e max_level>
int
stderr_trace (uint32_t, sdk::types::trace_level_e level, const char *fmt, ...)
{
    if (level > max_level) {
        return 0;
    }
    va_list args;
    va_start(args, fmt);
    int n = vfprintf(stderr, fmt, args);
    va_end(args);
    fputc('\n', stderr);
    return n;
}

// What every command-line program of the card installs first: warnings and
// errors of the libraries on standard error, their progress lines nowhere,
// so that standard output carries the program's answer only.
inline void
quiet_traces (void)
{
    trace_cb_ = stderr_trace<sdk::types::TRACE_LEVEL_WARN>;
}

}    // namespace sdk::lib::logger
