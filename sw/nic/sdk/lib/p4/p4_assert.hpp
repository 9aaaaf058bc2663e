// Broken invariants of the table access stop the process with the C
// library's assertion message (expression, file, line and function), also
// in builds without assert().
#pragma once

#include <cassert>

#define P4_ASSERT(cond)                                                       \
    ((cond) ? static_cast<void>(0)                                            \
            : __assert_fail(#cond, __FILE__, __LINE__, __PRETTY_FUNCTION__))
