/*
 * Checks the JSON file that p4_dump_program_info writes from the loaded sets: its exact text, the
 * bound parameter values, reading it back through program_info, and its handling of cleaned-up
 * handles and of missing or unwritable directories. The tests build sets in a scratch directory,
 * load them through the fixture, dump, and then read the file or the captured trace. The dump
 * draws on the process-wide loader registry, so the order of load, cleanup and dump inside a test
 * decides what is written.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "loader_fixture.hpp"
#include "sdk/test/other_user.hpp"
#include "sdk/platform/utils/program_info.hpp"

using namespace loader_test;
using sdk::platform::utils::program_info;

namespace {

std::string
file_text (const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    // A file that cannot be opened adds no characters, so the caller gets an empty string rather
    // than an error.
    ss << in.rdbuf();
    return ss.str();
}

class DumpTest : public LoaderTest {
protected:
    // The dump puts its file in gen/ below the directory it is given, so the tests pass dir_ and
    // read from here.
    std::string gen_file(void) const { return (dir_ / "gen" / "mpu_prog_info.json").string(); }
};

TEST_F(DumpTest, WritesEveryProgramWithLabelsAndParams)
{
    std::string set = make_set("s", {{"a", program(8, {{"start", 0}})}});
    // The 8 bytes at 4096 end at 4104, which rounds up to 4160, so the expected end address is
    // 4159, the last byte of the 64-byte unit.
    load("one", set, 4096);
    ASSERT_EQ(sdk::p4::p4_dump_program_info(dir_.c_str()), sdk::SDK_RET_OK);
    // Comparing the whole text pins key order, indentation, numbers written as strings, and the ""
    // that stands for an empty parameter list.
    EXPECT_EQ(file_text(gen_file()), R"({
    "programs": [
        {
            "name": "a",
            "base_addr": "4096",
            "base_addr_hex": "0x1000",
            "end_addr": "4159",
            "end_addr_hex": "0x103f",
            "symbols": [
                {
                    "name": "start",
                    "addr": "0",
                    "addr_hex": "0x0"
                }
            ],
            "params": ""
        }
    ]
}
)");
}

TEST_F(DumpTest, ParamsHoldTheBoundValues)
{
    // Program a fills one unit from 0x2000, so b starts at 0x2040 and its label b1, at offset 8,
    // binds to 0x2048, or 8264. Parameters thus carry absolute addresses, while symbols carry
    // offsets within their program.
    std::string set = make_set(
        "s", {{"a", program(16, {{"a0", 0}}, {{"given", 0}, {"b1", 8}})},
              {"b", program(16, {{"b0", 0}, {"b1", 8}})}});
    load("p", set, 0x2000, {{"given", 0xABC}});
    ASSERT_EQ(sdk::p4::p4_dump_program_info(dir_.c_str()), sdk::SDK_RET_OK);
    std::string text = file_text(gen_file());
    EXPECT_NE(text.find(R"("params": [
                {
                    "name": "given",
                    "addr": "2748",
                    "addr_hex": "0xabc"
                },
                {
                    "name": "b1",
                    "addr": "8264",
                    "addr_hex": "0x2048"
                }
            ])"),
              std::string::npos)
        << text;
}

// Another process builds the same table from the file as the loader built.
TEST_F(DumpTest, FileReadsBackIntoTheSameTable)
{
    // x.bin's 100 bytes need two units, which puts y.bin at 0x10080. In z.bin, z1 is both a label
    // at 32 and a parameter bound to 0x20020; the table read back must answer with the label's 32.
    std::string p4 = make_set("p4", {{"x.bin", program(100, {{"x0", 0}, {"x1", 72}})},
                                     {"y.bin", program(8)}});
    std::string rx = make_set("rx", {{"z.bin", program(40, {{"z0", 0}, {"z1", 32}}, {{"z1", 8}})}});
    load("set_p4", p4, 0x10000);
    load("set_rx", rx, 0x20000);
    ASSERT_EQ(sdk::p4::p4_dump_program_info(dir_.c_str()), sdk::SDK_RET_OK);

    struct {
        const char *prog;
        uint64_t base, end;
        std::vector<std::pair<const char *, uint64_t>> symbols;
    } want[] = {
        {"x.bin", 0x10000, 0x1007F, {{"x0", 0}, {"x1", 72}}},
        {"y.bin", 0x10080, 0x100BF, {}},
        {"z.bin", 0x20000, 0x2003F, {{"z0", 0}, {"z1", 32}}},
    };
    // The loader has already filled the table in this process. It is destroyed first so that the
    // answers below come from the file.
    program_info::destroy(program_info::factory(nullptr));
    program_info *read = program_info::factory(gen_file().c_str(), nullptr);
    ASSERT_NE(read, nullptr);
    for (const auto &w : want) {
        EXPECT_EQ(read->program_base_address(w.prog), w.base) << w.prog;
        EXPECT_EQ(read->program_end_address(w.prog), w.end) << w.prog;
        for (const auto &[name, addr] : w.symbols) {
            EXPECT_EQ(read->symbol_address(w.prog, name), addr) << w.prog << ":" << name;
        }
    }
    // Symbols are kept per program: z1 belongs to z.bin, so asking for it under x.bin gives the
    // not-found value.
    EXPECT_EQ(read->symbol_address("x.bin", "z1"), UINT64_MAX);
}

TEST_F(DumpTest, NothingLoadedWritesNothing)
{
    // This needs a registry without handles, which the fixture's teardown provides. A leftover
    // handle with a null set would make the dump succeed, as SkipsCleanedHandles shows.
    EXPECT_EQ(sdk::p4::p4_dump_program_info(dir_.c_str()), sdk::SDK_RET_ERR);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "gen"));
}

// A cleaned-up handle is skipped; the sets loaded since are written.
TEST_F(DumpTest, SkipsCleanedHandles)
{
    std::string set = make_set("s", {{"old.bin", program(8)}});
    load("old", set, 0);
    sdk::p4::p4_cleanup();
    ASSERT_EQ(sdk::p4::p4_dump_program_info(dir_.c_str()), sdk::SDK_RET_OK);
    // The handle is still registered, so the dump succeeds, but with no set behind it the program
    // list is written as an empty string.
    EXPECT_NE(file_text(gen_file()).find("\"programs\": \"\""), std::string::npos);
    EXPECT_TRUE(logged("Cannot list programs for handle name old"));

    std::string other = make_set("t", {{"new.bin", program(8)}});
    load("new", other, 0x100);
    ASSERT_EQ(sdk::p4::p4_dump_program_info(dir_.c_str()), sdk::SDK_RET_OK);
    std::string text = file_text(gen_file());
    EXPECT_NE(text.find("new.bin"), std::string::npos);
    EXPECT_EQ(text.find("old.bin"), std::string::npos);
    EXPECT_TRUE(logged("Listing programs for handle name new"));
}

TEST_F(DumpTest, OutputDirectory)
{
    std::string set = make_set("s", {{"a", program(8)}});
    load("one", set, 0);

    // A missing gen directory is made with mode 0755.
    mode_t old_mask = umask(0);
    // With the umask at 0, stat shows the mode exactly as requested. Under a umask of 022, a
    // request for 0777 would also end up as 0755 and go unnoticed.
    ASSERT_EQ(sdk::p4::p4_dump_program_info(dir_.c_str()), sdk::SDK_RET_OK);
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat((dir_ / "gen").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(std::filesystem::exists(gen_file()));

    // One whose parent is missing cannot be made.
    std::string nowhere = (dir_ / "no" / "such").string();
    EXPECT_EQ(sdk::p4::p4_dump_program_info(nowhere.c_str()), sdk::SDK_RET_ERR);
    EXPECT_TRUE(logged("Gen directory " + nowhere + "/gen/ doesn't exist, failed to create one\n"));

    // Without a directory the file goes to the current directory.
    std::filesystem::path cwd = std::filesystem::current_path();
    // The current directory belongs to the whole process, so it is put back before the result is
    // checked.
    std::filesystem::current_path(dir_ / "s");
    sdk::sdk_ret_t ret = sdk::p4::p4_dump_program_info(nullptr);
    std::filesystem::current_path(cwd);
    EXPECT_EQ(ret, sdk::SDK_RET_OK);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "s" / "mpu_prog_info.json"));
}

// Run by a user without write access to an existing gen directory (root
// writes anywhere, so a child gives its rights up first; the other user
// must reach that directory, which lies apart for it).
TEST_F(DumpTest, RefusesAGenDirectoryItCannotWrite)
{
    std::string set = make_set("s", {{"a", program(8)}});
    load("one", set, 0);
    sdk::test::shared_temp_dir out("stageloader_gen");
    if (geteuid() == 0 && !out.reachable()) {
        GTEST_SKIP() << "the other user can enter neither TMPDIR nor /tmp";
    }
    const std::filesystem::path gen = std::filesystem::path(out.path()) / "gen";
    std::filesystem::create_directory(gen);
    // Write permission is taken from the owner too, so a run without root needs no change of user.
    chmod(gen.c_str(), 0555);
    // The child inherits the loaded set, so it can dump without loading again, and giving up its
    // rights leaves the parent's alone.
    pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && !sdk::test::become_other_user()) {
            // _exit ends the child without running the teardown that belongs to the parent. Status
            // 2 means the user could not be changed, 1 that the dump was not refused as expected.
            _exit(2);
        }
        // The trace has to be checked in the child, because messages captured after the fork stay
        // in its own memory.
        bool refused = sdk::p4::p4_dump_program_info(out.path().c_str()) == sdk::SDK_RET_ERR &&
                       logged("No permissions to create log file in " + gen.string() + "\n");
        _exit(refused ? 0 : 1);
    }
    // If waitpid fails, status keeps -1, which does not read as a normal exit, so the check below
    // still fails.
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(std::filesystem::exists(gen / "mpu_prog_info.json"));
    chmod(gen.c_str(), 0755);
}

}    // namespace
