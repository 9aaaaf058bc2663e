// Broken invariants of the table access stop the process with the C
// library's assertion message (file, line, function and expression), also
// in builds without assert().
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void
p4_assert_fail (const char *expr, const char *file, unsigned line, const char *function)
{
    fprintf(stderr, "%s:%u: %s: Assertion `%s' failed.\n", file, line, function, expr);
    fflush(stderr);
    abort();
}

#define P4_ASSERT(cond)                                                       \
    ((cond) ? static_cast<void>(0)                                            \
            : p4_assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
