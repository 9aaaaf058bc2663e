// The key file's place, in a process of its own: it is fixed at the
// first call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "hostbusd/mgmtkeys.hpp"

TEST(MgmtkeysPath, TmpDirIsReadOnce)
{
    setenv("TMP_DIR", "/run/x", 1);
    const std::string first = mgmtkeys_path();
    setenv("TMP_DIR", "/run/y", 1);
    EXPECT_EQ(first, "/run/x/mgmtkeys");
    EXPECT_EQ(std::string(mgmtkeys_path()), first);
    unsetenv("TMP_DIR");
}
