/*
 * Checks the table of program and symbol addresses that program_info builds from a JSON file or
 * from add calls. A test writes a file into the scratch directory, hands its path to factory, and
 * compares lookups by name with the addresses in the text. The table is one instance per process:
 * while it exists, factory returns it whatever the arguments, so a case that expects a fresh load
 * needs get_instance to be null first.
 */
#include <gtest/gtest.h>

#include <string>

#include "partition_fixture.hpp"
#include "sdk/lib/shmmgr/shmmgr.hpp"
#include "sdk/platform/utils/program_info.hpp"

using namespace sdk::platform::utils;

namespace {

// Scratch files, and no table left behind by a test.
class ProgramInfoTest : public PartitionTest {
protected:
    // Replaces the base TearDown, so it has to call it: that call drops the partition and removes
    // the scratch directory. Tests that leave no table pass null to destroy here.
    void TearDown() override
    {
        program_info::destroy(program_info::get_instance());
        PartitionTest::TearDown();
    }
    // An empty body gives {"programs": []}, a valid file without programs. The file name is fixed,
    // so a second call in one test overwrites the first file.
    std::string programs(const std::string &body)
    {
        return write("mpu_prog_info.json", "{\"programs\": [" + body + "]}");
    }
};

TEST_F(ProgramInfoTest, ReadsProgramsAndSymbolsFromTheFile)
{
    // Symbols come in three forms: a list, an empty string and an empty list; the last two both
    // load as a program without symbols.
    std::string path = programs(R"(
        {"name": "rx.bin", "base_addr": "4096", "base_addr_hex": "0x1000",
         "end_addr": "8191", "symbols": [{"name": "start", "addr": "4160"}],
         "params": [{"name": "p", "addr": "1"}]},
        {"name": "tx.bin", "base_addr": "8192", "end_addr": "12287", "symbols": ""},
        {"name": "ex.bin", "base_addr": "12288", "end_addr": "16383", "symbols": []})");
    program_info *pinfo = program_info::factory(path.c_str(), nullptr);
    ASSERT_NE(pinfo, nullptr);
    EXPECT_EQ(program_info::factory(nullptr), pinfo);

    EXPECT_EQ(pinfo->program_base_address("rx.bin"), 4096u);
    EXPECT_EQ(pinfo->program_end_address("rx.bin"), 8191u);
    EXPECT_EQ(pinfo->symbol_address("rx.bin", "start"), 4160u);
    EXPECT_EQ(pinfo->program_base_address("tx.bin"), 8192u);
    EXPECT_EQ(pinfo->program_end_address("ex.bin"), 16383u);

    // In order: a program without symbols, a name listed under params instead of symbols, a null
    // symbol, a null program and an unknown program.
    struct {
        const char *prog, *sym;
    } missing[] = {{"tx.bin", "start"}, {"rx.bin", "p"}, {"rx.bin", nullptr},
                   {nullptr, "start"}, {"none", "start"}};
    for (const auto &m : missing) {
        // Streaming a null char pointer is undefined, hence the substitute text.
        EXPECT_EQ(pinfo->symbol_address(m.prog, m.sym), INVALID_MEM_ADDRESS)
            << (m.prog ? m.prog : "null") << ":" << (m.sym ? m.sym : "null");
    }
    EXPECT_EQ(pinfo->program_base_address(nullptr), INVALID_MEM_ADDRESS);
    EXPECT_EQ(pinfo->program_end_address("none"), INVALID_MEM_ADDRESS);
}

TEST_F(ProgramInfoTest, ReadsAddressesAsTheLoaderWritesThem)
{
    // The loader prints addresses as unsigned 64-bit numbers.
    std::string path = programs(R"(
        {"name": "top", "base_addr": "18446744073709551552", "end_addr": "18446744073709551615",
         "symbols": [{"name": "s", "addr": "9223372036854775808"}]})");
    // The base is 2^64 - 64 and the symbol 2^63, both above the signed 64-bit maximum, so a signed
    // parse could not hold them.
    program_info *pinfo = program_info::factory(path.c_str(), nullptr);
    ASSERT_NE(pinfo, nullptr);
    EXPECT_EQ(pinfo->program_base_address("top"), 0xFFFFFFFFFFFFFFC0u);
    EXPECT_EQ(pinfo->program_end_address("top"), 0xFFFFFFFFFFFFFFFFu);
    EXPECT_EQ(pinfo->symbol_address("top", "s"), 0x8000000000000000u);
}

TEST_F(ProgramInfoTest, DuplicatesDiscardTheTable)
{
    // The first body repeats a program, the second a symbol within one program.
    for (const char *body : {
             R"({"name": "a", "base_addr": "1", "end_addr": "2", "symbols": []},
                {"name": "a", "base_addr": "3", "end_addr": "4", "symbols": []})",
             R"({"name": "a", "base_addr": "1", "end_addr": "2",
                 "symbols": [{"name": "s", "addr": "1"}, {"name": "s", "addr": "2"}]})"}) {
        EXPECT_EQ(program_info::factory(programs(body).c_str(), nullptr), nullptr) << body;
        // A table left here would be returned by the next factory call and hide the second case.
        EXPECT_EQ(program_info::get_instance(), nullptr);
    }
}

TEST_F(ProgramInfoTest, BadFilesGiveNullOrTheLibraryError)
{
    EXPECT_EQ(program_info::factory((dir() + "/none.json").c_str(), nullptr), nullptr);
    EXPECT_EQ(program_info::factory(static_cast<const char *>(nullptr), nullptr), nullptr);
    // Truncated JSON, no programs, an address that is not a number, and a program without symbols.
    // Unlike a null path, these raise an exception.
    for (const char *text : {"{\"programs\": [", "{}",
                             R"({"programs": [{"name": "a", "base_addr": "x", "end_addr": "2",
                                               "symbols": []}]})",
                             R"({"programs": [{"name": "a", "base_addr": "1", "end_addr": "2"}]})"}) {
        EXPECT_ANY_THROW(program_info::factory(write("f.json", text).c_str(), nullptr)) << text;
        EXPECT_EQ(program_info::get_instance(), nullptr);
    }
}

TEST_F(ProgramInfoTest, EmptyTableKeepsTheFirstOfEachName)
{
    program_info *pinfo = program_info::factory(nullptr);
    ASSERT_NE(pinfo, nullptr);
    // The second add of a name returns false and changes nothing: p stays at 0x1000, not 0x2000.
    EXPECT_TRUE(pinfo->add_program("p", 0x1000, 0x1fff));
    EXPECT_FALSE(pinfo->add_program("p", 0x2000, 0x2fff));
    EXPECT_EQ(pinfo->program_base_address("p"), 0x1000u);
    EXPECT_TRUE(pinfo->add_symbol("p", "s", 0x1040));
    EXPECT_FALSE(pinfo->add_symbol("p", "s", 0x1080));
    EXPECT_EQ(pinfo->symbol_address("p", "s"), 0x1040u);
    // Either form returns the one table.
    EXPECT_EQ(program_info::factory(programs("").c_str(), nullptr), pinfo);
}

TEST_F(ProgramInfoTest, PlacedInAManagedAreaAndReturnedToIt)
{
    // The process id keeps runs at the same time from sharing an area name.
    std::string name = "program_info_test_" + std::to_string(getpid());
    sdk::lib::shmmgr *shm =
        sdk::lib::shmmgr::factory(name.c_str(), 1 << 16, sdk::lib::shm_mode_create);
    ASSERT_NE(shm, nullptr);
    size_t free_before = shm->free_size();
    program_info *pinfo = program_info::factory(shm);
    ASSERT_NE(pinfo, nullptr);
    EXPECT_LT(shm->free_size(), free_before);
    pinfo->add_program("p", 1, 2);
    // The table lives inside the area, so it goes first; the free size must then be back at its
    // starting value.
    program_info::destroy(pinfo);
    EXPECT_EQ(program_info::get_instance(), nullptr);
    EXPECT_EQ(shm->free_size(), free_before);
    sdk::lib::shmmgr::destroy(shm);
}

}    // namespace
