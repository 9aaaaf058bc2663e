#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sdk/upgrade_mode.hpp"

namespace {

using sdk::platform::sysinit_mode_t;

class InitMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        char tmpl[] = "/tmp/upg_init_mode.XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = tmpl;
    }
    void TearDown() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        remove(path_.c_str());
    }
    void write_file(const std::string &text)
    {
        FILE *fp = fopen(path_.c_str(), "w");
        fputs(text.c_str(), fp);
        fclose(fp);
    }
    std::string path_;
};

TEST_F(InitMode, WordsOfTheModeFile)
{
    const struct {
        const char *text;
        sysinit_mode_t mode;
    } cases[] = {
        {"", sdk::platform::SYSINIT_MODE_DEFAULT},
        {"none", sdk::platform::SYSINIT_MODE_DEFAULT},
        {"graceful\nand more", sdk::platform::SYSINIT_MODE_GRACEFUL},
        {"hitless", sdk::platform::SYSINIT_MODE_HITLESS},
        {"stateful\n", sdk::platform::SYSINIT_MODE_STATEFUL},
        {"recovery", sdk::platform::SYSINIT_MODE_RECOVERY},
        // not a mode: a warning and a normal start
        {"sideways", sdk::platform::SYSINIT_MODE_DEFAULT},
    };
    for (const auto &c : cases) {
        write_file(c.text);
        EXPECT_EQ(sdk::upg::init_mode(path_.c_str()), c.mode) << c.text;
    }
    EXPECT_EQ(sdk::upg::init_mode("/nonexistent/mode"), sdk::platform::SYSINIT_MODE_DEFAULT);
}

TEST_F(InitMode, EnvironmentWinsOverTheFile)
{
    write_file("graceful");
    setenv("QDX_UPG_INIT_MODE", "3", 1);
    EXPECT_EQ(sdk::upg::init_mode(path_.c_str()), sdk::platform::SYSINIT_MODE_STATEFUL);
}

}    // namespace
