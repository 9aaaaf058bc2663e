// Death tests of SDK_ASSERT. The assertion's line goes to standard output
// (the null logger) while a death test reads standard error, so the child
// sends its standard output there first.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#define EXPECT_SDK_ASSERT(statement, regex)                                   \
    EXPECT_DEATH(                                                             \
        {                                                                     \
            dup2(2, 1);                                                       \
            statement;                                                        \
        },                                                                    \
        regex)
