// The table API schema uses the base types that libmgmtschema registers: on
// its own it cannot be loaded.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

TEST(tableschema_load, needs_the_management_schemas) {
    void *handle = dlopen(TABLESCHEMA_PATH, RTLD_NOW | RTLD_LOCAL);
    if (handle) {
        dlclose(handle);
    }
    ASSERT_EQ(handle, nullptr);
    EXPECT_NE(std::string(dlerror()).find("undefined symbol"), std::string::npos);
}
