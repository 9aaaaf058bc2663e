// The command runner starting a real program: its arguments reach it as
// they are, with no shell between, and its exit status comes back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "rareva/cmd_runner.hpp"
#include "sdk/card_root.hpp"

namespace fs = std::filesystem;
using rareva::command_s;

namespace {

// Checks rareva::run_command by copying the program named by FAKE_FWUPDATE into the card's
// /nic/tools before each test and deleting that directory afterwards. Tests steer the program
// through fwupdate.status and read what it was given from fwupdate.calls, so SetUp removes both
// files to keep leftovers out. The last test swaps the runner for a lambda and has to put the
// default back.
class CmdRunnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(tools_);
        fs::copy_file(FAKE_FWUPDATE, tools_ + "/fwupdate", fs::copy_options::overwrite_existing);
        fs::remove(tools_ + "/fwupdate.calls");
        fs::remove(tools_ + "/fwupdate.status");
    }
    void TearDown() override { fs::remove_all(tools_); }

    std::string read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string tools_ = sdk::card_path("/nic/tools");
};

TEST_F(CmdRunnerTest, ArgumentsReachTheProgramAsTheyAreAndItsStatusComesBack)
{
    for (int status : {0, 3}) {
        std::ofstream(tools_ + "/fwupdate.status") << status;
        // A shell would split the second argument at the semicolon and run touch, leaving the file
        // x that the last check looks for.
        EXPECT_EQ(rareva::run_command({"/nic/tools/fwupdate", {"-p", "a b;touch x", "-v"}, ""}),
                  status);
    }
    EXPECT_EQ(read(tools_ + "/fwupdate.calls"), "-p a b;touch x -v\n-p a b;touch x -v\n");
    EXPECT_FALSE(fs::exists("x"));
}

TEST_F(CmdRunnerTest, OutputFileTakesStandardOutputAndError)
{
    fs::create_directories(sdk::card_path("/obfl"));
    ASSERT_EQ(rareva::run_command({"/nic/tools/fwupdate", {"-o"}, "/obfl/tool.log"}), 0);
    EXPECT_EQ(read(sdk::card_path("/obfl/tool.log")), "to stdout\nto stderr\n");
}

TEST_F(CmdRunnerTest, ProgramsThatCannotRunGiveMinusOne)
{
    EXPECT_EQ(rareva::run_command({"/nic/tools/missing", {}, ""}), -1);
    EXPECT_EQ(rareva::run_command({"/nic/../tools/fwupdate", {}, ""}), -1);
    // The program exists here, so the -1 comes from the output path with its ".." part.
    EXPECT_EQ(rareva::run_command({"/nic/tools/fwupdate", {}, "/obfl/../x"}), -1);
}

TEST_F(CmdRunnerTest, AReplacedRunnerSeesTheCommand)
{
    command_s seen;
    rareva::set_command_runner([&](const command_s &c) {
        seen = c;
        return 7;
    });
    const command_s cmd{"/nic/tools/fwupdate", {"-s", "altfw"}, ""};
    EXPECT_EQ(rareva::run_command(cmd), 7);
    EXPECT_EQ(seen, cmd);
    // An empty function restores the runner that starts programs; the 0 below comes from the real
    // copy, not the lambda's 7.
    rareva::set_command_runner({});
    EXPECT_EQ(rareva::run_command(cmd), 0);
}

}    // namespace
