#include "sdk/card_root.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Sets CARD_ROOT (null: unsets it) for one test and puts back the root
// that the test runner gave, which the other tests of the process rely on.
class CardRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *given = getenv(sdk::CARD_ROOT_ENV);
        had_root_ = given != nullptr;
        given_ = given ? given : "";
    }
    void TearDown() override { root(had_root_ ? given_.c_str() : nullptr); }
    static void root(const char *value)
    {
        if (value) {
            setenv(sdk::CARD_ROOT_ENV, value, 1);
        } else {
            unsetenv(sdk::CARD_ROOT_ENV);
        }
    }

    bool had_root_ = false;
    std::string given_;
};

TEST_F(CardRootTest, CardPathsLieBelowTheRootOrNowhere)
{
    const struct {
        const char *root;    // null: unset
        const char *path;
        const char *expected;    // "": refused
    } cases[] = {
        {nullptr, "/sysconfig/config0/system-config.json", "/sysconfig/config0/system-config.json"},
        {"", "/nic/conf", "/nic/conf"},
        {"/", "/tlvr/run", "/tlvr/run"},
        {"/work/card", "/update", "/work/card/update"},
        {"/work/card//", "/.upgrade_init_mode", "/work/card/.upgrade_init_mode"},
        {"/work/card", "/tmp/profile_change", "/work/card/tmp/profile_change"},
        {"/work/card", "/nic/conf/..x/a", "/work/card/nic/conf/..x/a"},
        // A path that climbs, or is not absolute, could leave the root.
        {"/work/card", "/nic/../../etc/passwd", ""},
        {"/work/card", "/nic/conf/..", ""},
        {"/work/card", "/nic/./conf", ""},
        {"/work/card", "nic/conf", ""},
        {"/work/card", "", ""},
        {nullptr, "/nic/../etc", ""},
        // So could a root that is relative or climbs itself.
        {"work/card", "/nic/conf", ""},
        {"/work/../etc", "/nic/conf", ""},
        {"/work/card/.", "/nic/conf", ""},
    };
    for (const auto &c : cases) {
        root(c.root);
        EXPECT_EQ(sdk::card_path(c.path), c.expected)
            << "root " << (c.root ? c.root : "(unset)") << ", path " << c.path;
    }
}

}    // namespace
