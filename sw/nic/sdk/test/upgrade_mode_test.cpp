#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sdk/card_root.hpp"
#include "sdk/upgrade_mode.hpp"

namespace {

using sdk::platform::sysinit_mode_t;

class InitMode : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        // The mode file is a card path: the test writes it below the root.
        std::string root = sdk::card_path("/");
        ASSERT_NE(root, "/");
        std::filesystem::create_directories(root);
        std::string tmpl = root + "upg_init_mode.XXXXXX";
        int fd = mkstemp(tmpl.data());
        ASSERT_GE(fd, 0);
        close(fd);
        file_ = tmpl;
        path_ = tmpl.substr(root.size() - 1);
    }
    void TearDown() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        remove(file_.c_str());
    }
    void write_file(const std::string &text)
    {
        FILE *fp = fopen(file_.c_str(), "w");
        fputs(text.c_str(), fp);
        fclose(fp);
    }
    std::string path_;    // the card path that the mode is read from
    std::string file_;    // where it lies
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
    // The file is read below the root only: not at its place outside it,
    // nor through a path that climbs.
    write_file("hitless");
    EXPECT_EQ(sdk::upg::init_mode(file_.c_str()), sdk::platform::SYSINIT_MODE_DEFAULT);
    EXPECT_EQ(sdk::upg::init_mode(("/x/.." + path_).c_str()),
              sdk::platform::SYSINIT_MODE_DEFAULT);
}

TEST_F(InitMode, EnvironmentWinsOverTheFile)
{
    write_file("graceful");
    setenv("QDX_UPG_INIT_MODE", "3", 1);
    EXPECT_EQ(sdk::upg::init_mode(path_.c_str()), sdk::platform::SYSINIT_MODE_STATEFUL);
}

}    // namespace
