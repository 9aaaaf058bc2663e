/*
 * Runs readfrukey from the EEPROM image in the board state, through the parser, to the fru.json
 * cache. Reads are made in child processes, because a process keeps the values it has loaded and a
 * read in the parent would decide the outcome of later cases. SetUp names the cache directory and
 * fills the EEPROM before a child starts, so the child finds both. Only the cache file carries
 * values from one child to the next, and several cases empty the EEPROM to show that the second
 * child is served from it.
 */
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
#include "sdk/test/trace_capture.hpp"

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
        // Set again for each test, since one of them switches to other card ids.
        board_->cpld_id = 0;
        set_eeprom(fru_test::build());
    }
    // The image must fit in board_->fru. Bytes of a longer, earlier image stay behind the new one,
    // and fru_size is what keeps them out of use.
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
            // On failure nothing is written, so the parent meets the end of the pipe at once and
            // returns "".
            if (readfrukey("part-number", got) == 0) {
                (void)!write(fds[1], got.data(), got.size());
            }
            // _exit leaves out the exit handlers and stream buffers inherited from the test
            // runner, which would otherwise run or be flushed twice.
            _exit(0);
        }
        // The parent's own write end has to go first: while it is open, read never reports the end
        // and the loop below would hang.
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
    // The cache lacks the serial number although the EEPROM has one: a loaded cache is not topped
    // up from the EEPROM.
    std::ofstream(cache_file()) << R"({"part-number": "68-0099"})";
    // The child passes with status 0, hence the negated condition.
    EXPECT_EQ(sdk::test::in_child([] {
                  std::string v = "kept";
                  return !(readfrukey("serial-number", v) == -1 && v == "kept" &&
                           readfrukey("part-number", v) == 0 && v == "68-0099");
              }),
              0);
}

TEST_F(ReadFruKeyTest, ReloadServesTheRewrittenCache)
{
    std::ofstream(cache_file()) << R"({"part-number": "68-0099"})";
    EXPECT_EQ(sdk::test::in_child([this] {
                  std::string before, after;
                  readfrukey("part-number", before);
                  // The temporary stream is closed at the end of this statement, so the new text
                  // is on disk before the next read, which must still give the old value from
                  // memory.
                  std::ofstream(cache_file()) << R"({"part-number": "68-0100"})";
                  readfrukey("part-number", after);
                  bool kept = after == before;
                  sdk::platform::readfrukey_reload();
                  readfrukey("part-number", after);
                  return !(kept && before == "68-0099" && after == "68-0100");
              }),
              0);
}

TEST_F(ReadFruKeyTest, NoCacheAndNoEepromFails)
{
    board_->fru_size = 0;
    EXPECT_EQ(part_number(), "");
    // A failed load must leave no cache, or later processes would be served from it instead of
    // trying the EEPROM again.
    EXPECT_FALSE(std::filesystem::exists(cache_file()));
}

// A 512-byte image whose only area is the board area at byte 496, 16 bytes
// long: its fields run to the image's last byte, one field short.
fru_test::bytes_t
board_area_at_the_end (void)
{
    using fru_test::field;
    using fru_test::text;
    fru_test::bytes_t board = fru_test::area(
        {1, 0, 25, 0, 0, 0},
        {text(""), text(""), text(""), text(""), text(""), field(fru_test::BINARY, {0x2A}),
         field(fru_test::BINARY, {})});
    fru_test::bytes_t image(512);
    image[0] = 1;
    // Offsets count units of 8 bytes, so this is 62. The other offsets stay zero, which means
    // those areas are absent.
    image[3] = 496 / 8;
    image[7] = fru_test::checksum(image, 0, 7);
    std::copy(board.begin(), board.end(), image.begin() + 496);
    return image;
}

fru_test::bytes_t
with_manufacturer (const std::string &name)
{
    fru_test::spec_s spec;
    spec.board[0] = fru_test::text(name);
    return fru_test::build(spec);
}

TEST_F(ReadFruKeyTest, ImagesAndCachesAtTheEdges)
{
    // In the 8-bit cases the Latin-1 byte 0xE9 is code point U+00E9, which UTF-8 writes as the two
    // bytes C3 A9. The raw byte in the last case's cache is not valid UTF-8, so that cache is
    // refused and the EEPROM's part number is served.
    const struct {
        const char *what;
        fru_test::bytes_t eeprom;
        const char *cache;     // fru.json before the first read, or none
        const char *key;
        const char *want;      // nullptr: the key cannot be had
        const char *logged;    // a line the read logs, or none
    } cases[] = {
        {"board area filled to the last byte", board_area_at_the_end(), nullptr, "part-number",
         nullptr, "Unable to parse custom board info area"},
        {"8-bit text", with_manufacturer("Talv\xE9nor"), nullptr, "manufacturer",
         "Talv\xC3\xA9nor", nullptr},
        {"other keys beside 8-bit text", with_manufacturer("Talv\xE9nor"), nullptr,
         "part-number", "68-0015-02 01", nullptr},
        {"cache of raw 8-bit bytes", fru_test::build(), "{\"part-number\": \"68-\xE9\"}",
         "part-number", "68-0015-02 01", "cannot be read"},
    };
    for (const auto &c : cases) {
        // The previous case's cache would otherwise be served in place of this EEPROM image.
        std::filesystem::remove(cache_file());
        if (c.cache) {
            std::ofstream(cache_file()) << c.cache;
        }
        set_eeprom(c.eeprom);
        // A child that overruns the image ends with the sanitizer's status.
        int status = sdk::test::in_child([&] {
            sdk::test::trace_capture trace;
            std::string v;
            bool served = readfrukey(c.key, v) == 0;
            bool as_wanted = c.want ? served && v == c.want : !served;
            return !(as_wanted && (!c.logged || trace.logged(c.logged)));
        });
        EXPECT_EQ(status, 0) << c.what;
        if (c.want) {
            // Later processes are served from the cache.
            board_->fru_size = 0;
            EXPECT_EQ(sdk::test::in_child([&] {
                          std::string v;
                          return !(readfrukey(c.key, v) == 0 && v == c.want);
                      }),
                      0)
                << c.what;
        }
    }
}

TEST_F(ReadFruKeyTest, SecondHalfImageOnlyOnTheCardsThatUseIt)
{
    // The first half fails only in its product area, after its board area
    // gave values that the second half does not have.
    fru_test::spec_s first;
    first.board[3] = fru_test::text("ZHC2-25");
    first.board.push_back(fru_test::text("ASM-7"));
    fru_test::bytes_t image = fru_test::build(first, 256);
    // image[4] * 8 is where the product area starts, and byte 2 of an area is its language. The
    // checksum is left as it was, so both are now wrong.
    image[image[4] * 8 + 2] ^= 0xFF;    // product area language and checksum
    fru_test::bytes_t half = fru_test::build({}, 256);
    image.insert(image.end(), half.begin(), half.end());
    set_eeprom(image);

    // With this id the second half is not tried, so the whole read fails, and leaves no cache to
    // spoil the next one.
    board_->cpld_id = 0x10;
    EXPECT_EQ(part_number(), "");
    board_->cpld_id = 0x43;
    EXPECT_EQ(part_number(), "68-0015-02 01");
    // This child is served from the cache the previous one wrote. The key would be there if values
    // from the failed first half had been kept.
    EXPECT_EQ(sdk::test::in_child([] {
                  std::string v;
                  return readfrukey("board-assembly-area", v) != -1;
              }),
              0);
}

}    // namespace
