// Broken invariants and unusable mandatory inputs end the process here,
// after one error line through the SDK trace hook.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "sdk/trace.hpp"

#define SDK_ASSERT(cond)                                                      \
    do {                                                                      \
        if (!(cond)) {                                                        \
            SDK_TRACE_ERR("ASSERT FAILURE((" #cond "))");                     \
            fflush(stdout);                                                   \
            abort();                                                          \
        }                                                                     \
    } while (0)
