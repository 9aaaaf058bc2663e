/*
 * Checks how the start mode and the domain of a hitless start are worked out from an environment
 * variable and files below the card root. The first fixture hands init_mode() the path of a
 * scratch file; the second writes the default mode and domain files that the calls without
 * arguments read. The variable takes precedence over the mode file, so both fixtures unset it
 * before and after each test. A hitless start must find a valid domain or the process stops, which
 * is checked with a death test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sdk/card_root.hpp"
#include "sdk/test/expect_assert.hpp"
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
        // With "/" as the root, the test would write into the machine's own root directory, so it
        // stops here before it creates anything.
        ASSERT_NE(root, "/");
        std::filesystem::create_directories(root);
        std::string tmpl = root + "upg_init_mode.XXXXXX";
        // mkstemp() replaces the X's within tmpl itself, so tmpl names the new file afterwards.
        int fd = mkstemp(tmpl.data());
        ASSERT_GE(fd, 0);
        close(fd);
        file_ = tmpl;
        // Keeps the slash that ends root: with root "/tmp/r/" and the file
        // "/tmp/r/upg_init_mode.ab12cd", path_ is "/upg_init_mode.ab12cd".
        path_ = tmpl.substr(root.size() - 1);
    }
    // Also runs when an assertion in SetUp failed; file_ can then be empty, and remove() just
    // returns an error.
    void TearDown() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        remove(file_.c_str());
    }
    // Opening with "w" empties the file first, so no text of the case before remains, and closing
    // it flushes the text before init_mode() reads it.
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
    // Only the first word decides: "graceful\nand more" is graceful.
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
    // The file holds "hitless", so a lookup that did reach it would return that mode and not the
    // default.
    EXPECT_EQ(sdk::upg::init_mode(file_.c_str()), sdk::platform::SYSINIT_MODE_DEFAULT);
    EXPECT_EQ(sdk::upg::init_mode(("/x/.." + path_).c_str()),
              sdk::platform::SYSINIT_MODE_DEFAULT);
}

TEST_F(InitMode, EnvironmentWinsOverTheFile)
{
    write_file("graceful");
    // 3 stands for stateful while the file says graceful, so the result shows which of the two was
    // used.
    setenv("QDX_UPG_INIT_MODE", "3", 1);
    EXPECT_EQ(sdk::upg::init_mode(path_.c_str()), sdk::platform::SYSINIT_MODE_STATEFUL);
}

}    // namespace

namespace {

using sdk::platform::sysinit_dom_t;

// The card's own mode and domain files, below the card root.
class InitModeAndDomain : public ::testing::Test {
protected:
    void SetUp() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        std::filesystem::create_directories(sdk::card_path("/"));
        // These files have fixed names, so ones left by an earlier run that was cut short would
        // change the result.
        clear();
    }
    void TearDown() override
    {
        unsetenv("QDX_UPG_INIT_MODE");
        clear();
    }
    // The result of remove() is ignored, as either file may be absent.
    static void clear(void)
    {
        remove(sdk::card_path(sdk::upg::INIT_MODE_FILE).c_str());
        remove(sdk::card_path(sdk::upg::INIT_DOMAIN_FILE).c_str());
    }
    // Writes the card file unless text is null.
    static void write_card_file(const char *path, const char *text)
    {
        if (text) {
            FILE *fp = fopen(sdk::card_path(path).c_str(), "w");
            fputs(text, fp);
            fclose(fp);
        }
    }
    static void start_with(const char *env, const char *mode_file, const char *domain_file)
    {
        // A null text writes nothing, so without this the file of the case before would still be
        // there.
        clear();
        if (env) {
            setenv("QDX_UPG_INIT_MODE", env, 1);
        } else {
            unsetenv("QDX_UPG_INIT_MODE");
        }
        write_card_file(sdk::upg::INIT_MODE_FILE, mode_file);
        write_card_file(sdk::upg::INIT_DOMAIN_FILE, domain_file);
    }
};

TEST_F(InitModeAndDomain, OnlyAHitlessStartReadsItsDomain)
{
    // A domain file that names no domain shows where it is not read: read,
    // it would end the process.
    const struct {
        // A null env leaves the variable unset, and a null file text leaves that file out.
        const char *env, *mode_file, *domain_file;
        sysinit_mode_t mode;
        // Every start that is not hitless expects domain A, whatever the domain file says.
        sysinit_dom_t domain;
    } cases[] = {
        {nullptr, nullptr, nullptr, sdk::platform::SYSINIT_MODE_DEFAULT,
         sdk::platform::SYSINIT_DOMAIN_A},
        {"2", nullptr, "dom_b", sdk::platform::SYSINIT_MODE_HITLESS,
         sdk::platform::SYSINIT_DOMAIN_B},
        {"2", "graceful", "dom_a\n", sdk::platform::SYSINIT_MODE_HITLESS,
         sdk::platform::SYSINIT_DOMAIN_A},
        {nullptr, "hitless\n", "dom_b and the rest", sdk::platform::SYSINIT_MODE_HITLESS,
         sdk::platform::SYSINIT_DOMAIN_B},
        {"1", "hitless", "neither", sdk::platform::SYSINIT_MODE_GRACEFUL,
         sdk::platform::SYSINIT_DOMAIN_A},
        {nullptr, "graceful", "neither", sdk::platform::SYSINIT_MODE_GRACEFUL,
         sdk::platform::SYSINIT_DOMAIN_A},
        {nullptr, "nonesuch", "neither", sdk::platform::SYSINIT_MODE_DEFAULT,
         sdk::platform::SYSINIT_DOMAIN_A},
        // not a mode: a normal start, without domain
        {nullptr, "sideways", "neither", sdk::platform::SYSINIT_MODE_DEFAULT,
         sdk::platform::SYSINIT_DOMAIN_A},
    };
    for (const auto &c : cases) {
        start_with(c.env, c.mode_file, c.domain_file);
        std::string what = std::string(c.env ? c.env : "-") + " " +
                           (c.mode_file ? c.mode_file : "-");
        EXPECT_EQ(sdk::upg::init_mode(), c.mode) << what;
        // init_domain() is not given the mode, so it has to find out by itself whether the start
        // is hitless.
        EXPECT_EQ(sdk::upg::init_domain(), c.domain) << what;
    }
}

TEST_F(InitModeAndDomain, AHitlessStartWithoutADomainStops)
{
    // The cast gives the list one element type: a bare nullptr beside string literals would not
    // compile. " dom_a" shows that a leading space is not skipped.
    for (const char *domain_file : {static_cast<const char *>(nullptr), "", "dom_c", " dom_a"}) {
        start_with("2", nullptr, domain_file);
        // The call runs in a child process, so the stop ends that child and the loop goes on to
        // the next text.
        EXPECT_SDK_ASSERT(sdk::upg::init_domain(), "hitless start without a domain")
            << (domain_file ? domain_file : "no file");
    }
}

}    // namespace
