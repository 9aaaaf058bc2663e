#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/property_tree/json_parser.hpp>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/test/fru_image.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/platform/fru/fru.hpp"
#include "sdk/test/support.hpp"

using sdk::platform::readfrukey;

namespace {

// The FRU values are loaded once per process: every case runs in a child.
class ReadFruKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("TMP_DIR", dir_.path().c_str(), 1);
        board_ = sdk::lib::pal_board_state();
        ASSERT_NE(board_, nullptr);
        board_->cpld_id = 0;
        set_eeprom(fru_test::build());
    }
    void set_eeprom(const fru_test::bytes_t &image)
    {
        memcpy(board_->fru, image.data(), image.size());
        board_->fru_size = static_cast<uint32_t>(image.size());
    }

    // The part number a fresh process reads, or "" on failure.
    static std::string part_number(void)
    {
        std::string v;
        int fds[2];
        if (pipe(fds) != 0) {
            return v;
        }
        pid_t pid = fork();
        if (pid == 0) {
            std::string got;
            if (readfrukey("part-number", got) == 0) {
                (void)!write(fds[1], got.data(), got.size());
            }
            _exit(0);
        }
        close(fds[1]);
        char buf[64];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof(buf))) > 0) {
            v.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        return v;
    }

    std::string cache_file(void) const { return dir_.path() + "/fru.json"; }

    sdk::test::temp_dir dir_{"fruread_test"};
    sdk::lib::board_state_s *board_ = nullptr;
};

TEST_F(ReadFruKeyTest, ReadsTheEepromOnceAndWritesTheCache)
{
    EXPECT_EQ(part_number(), "68-0015-02 01");
    boost::property_tree::ptree cache;
    boost::property_tree::read_json(cache_file(), cache);
    EXPECT_EQ(cache.get<std::string>("mac-address"), "02:00:00:00:00:00");
    EXPECT_TRUE(cache.get_optional<std::string>("manufacturing-date"));

    // Later processes serve the cache, whatever the EEPROM now holds.
    board_->fru_size = 0;
    EXPECT_EQ(part_number(), "68-0015-02 01");
}

TEST_F(ReadFruKeyTest, AbsentKeyFailsAndLeavesTheValue)
{
    std::ofstream(cache_file()) << R"({"part-number": "68-0099"})";
    EXPECT_EQ(sdk::test::in_child([] {
                  std::string v = "kept";
                  return !(readfrukey("serial-number", v) == -1 && v == "kept" &&
                           readfrukey("part-number", v) == 0 && v == "68-0099");
              }),
              0);
}

TEST_F(ReadFruKeyTest, NoCacheAndNoEepromFails)
{
    board_->fru_size = 0;
    EXPECT_EQ(part_number(), "");
    EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

TEST_F(ReadFruKeyTest, SecondHalfImageOnlyOnTheCardsThatUseIt)
{
    // The first half fails only in its product area, after its board area
    // gave values that the second half does not have.
    fru_test::spec_s first;
    first.board[3] = fru_test::text("ZHC2-25");
    first.board.push_back(fru_test::text("ASM-7"));
    fru_test::bytes_t image = fru_test::build(first, 256);
    image[image[4] * 8 + 2] ^= 0xFF;    // product area language and checksum
    fru_test::bytes_t half = fru_test::build({}, 256);
    image.insert(image.end(), half.begin(), half.end());
    set_eeprom(image);

    board_->cpld_id = 0x10;
    EXPECT_EQ(part_number(), "");
    board_->cpld_id = 0x43;
    EXPECT_EQ(part_number(), "68-0015-02 01");
    EXPECT_EQ(sdk::test::in_child([] {
                  std::string v;
                  return readfrukey("board-assembly-area", v) != -1;
              }),
              0);
}

}    // namespace
