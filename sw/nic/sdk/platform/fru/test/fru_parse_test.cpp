/*
 * Feeds the FRU parser images built in memory and compares the key/value tree it fills. Most cases
 * start from the default spec_s, change one part and let build() lay out the areas and checksums.
 * parse_ok expects success and returns the tree, while the refusal cases call the parser directly
 * on damaged images. Where the damage would also upset a checksum, that checksum is usually
 * computed again, so that the check under test is the one that refuses the image.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>

#include "sdk/test/fru_image.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/platform/fru/fru_parse.hpp"

using boost::property_tree::ptree;
using namespace fru_test;

namespace {

constexpr size_t BOARD = 8;    // where build() puts the board area

ptree
parse_ok (const bytes_t &image, int cpld_id = 0)
{
    ptree tree;
    EXPECT_TRUE(sdk::platform::fru::parse(image.data(), image.size(), cpld_id, tree));
    return tree;
}

// mktime takes the fields as local time, so the expected date follows the time zone the test runs
// in.
time_t
epoch_of_1996 (void)
{
    struct tm base = {};
    base.tm_year = 96;
    base.tm_mday = 1;
    return mktime(&base);
}

TEST(FruParse, ReadsBoardCustomAndProductFields)
{
    spec_s spec;
    // Three different bytes show up a wrong byte order: 0x010203 is 66051 minutes, or 3963060
    // seconds after the start of 1996.
    spec.minutes = 0x010203;
    ptree t = parse_ok(build(spec));
    EXPECT_EQ(t.get<std::string>("manufacturer"), "Talvenor");
    // Trailing white space goes from the part number and product name only.
    EXPECT_EQ(t.get<std::string>("product-name"), "Ferrow25 OCP");
    EXPECT_EQ(t.get<std::string>("part-number"), "68-0015-02 01");
    EXPECT_EQ(t.get<std::string>("product-part-number"), "PN-7  ");
    EXPECT_EQ(t.get<std::string>("serial-number"), "SN1234");
    EXPECT_EQ(t.get<std::string>("board-id"), "42");
    EXPECT_EQ(t.get<std::string>("engineering-change-level"), "3");
    EXPECT_EQ(t.get<std::string>("num-mac-address"), "16");
    EXPECT_EQ(t.get<std::string>("mac-address"), "02:00:00:00:00:00");
    EXPECT_FALSE(t.get_optional<std::string>("board-assembly-area"));
    EXPECT_EQ(t.get<std::string>("product-asset-tag"), "");
    EXPECT_EQ(t.get<std::string>("product-frufileid"), "pfru");
    EXPECT_EQ(t.get<int64_t>("manufacturing-date"), epoch_of_1996() + 60ll * 0x010203);
}

TEST(FruParse, ZhcBoardsCarryTheAssemblyArea)
{
    spec_s spec;
    // The assembly area depends on the part number: the same extra field is looked for only with
    // this prefix.
    spec.board[3] = text("ZHC2-25");
    spec.board.push_back(text("ASM-7"));
    ptree t = parse_ok(build(spec));
    EXPECT_EQ(t.get<std::string>("board-assembly-area"), "ASM-7");
}

TEST(FruParse, FieldEncodings)
{
    spec_s spec;
    // The zero byte ends the text, so the 'd' behind it is dropped.
    spec.board[0] = field(TEXT, {'a', 'b', 'c', 0, 'd'});
    // "ABCD" in 6-bit packed ASCII: codes 0x21..0x24 in 3 bytes.
    spec.board[1] = field(SIXBIT, {0xA1, 0x38, 0x92});
    // Binary data in a text field does not fail the parse: the key is there with an empty value.
    spec.board[2] = field(BINARY, {1, 2, 3});
    ptree t = parse_ok(build(spec));
    EXPECT_EQ(t.get<std::string>("manufacturer"), "abc");
    EXPECT_EQ(t.get<std::string>("product-name"), "ABCD");
    EXPECT_EQ(t.get<std::string>("serial-number"), "");
}

TEST(FruParse, RefusesBrokenImages)
{
    auto fix_header = [](bytes_t &b) { b[7] = checksum(b, 0, 7); };
    auto fix_board = [](bytes_t &b) {
        // The length byte counts units of 8 bytes, and the area's last byte is its checksum.
        size_t len = b[BOARD + 1] * 8;
        b[BOARD + len - 1] = checksum(b, BOARD, BOARD + len - 1);
    };
    const struct {
        const char *what;
        std::function<void(bytes_t &)> corrupt;
    } cases[] = {
        {"header version", [&](bytes_t &b) { b[0] = 2; fix_header(b); }},
        {"pad byte", [&](bytes_t &b) { b[6] = 1; b[5] = 0xFF; fix_header(b); }},
        {"header checksum", [](bytes_t &b) { b[7]++; }},
        {"board version", [&](bytes_t &b) { b[BOARD] = 2; fix_board(b); }},
        {"board checksum", [](bytes_t &b) { b[BOARD + 7]++; }},
        {"board language", [&](bytes_t &b) { b[BOARD + 2] = 3; fix_board(b); }},
        {"board length beyond image", [&](bytes_t &b) { b[BOARD + 1] = 0xFF; }},
        {"no end marker", [&](bytes_t &b) {
             // Fields start 6 bytes into the area. Adding their encoded sizes leads to the byte
             // behind the last one, where the end marker sits.
             size_t marker = BOARD + 6;
             for (const auto &f : spec_s{}.board) {
                 marker += f.size();
             }
             b[marker] = 0;
             fix_board(b);
         }},
        {"field longer than the area", [&](bytes_t &b) {
             b[BOARD + 6] = 0xC0 | 0x3F;
             fix_board(b);
         }},
    };
    for (const auto &c : cases) {
        // A fresh image for each case, so that damage does not add up.
        bytes_t image = build();
        c.corrupt(image);
        ptree t;
        EXPECT_FALSE(sdk::platform::fru::parse(image.data(), image.size(), 0, t)) << c.what;
    }
}

TEST(FruParse, AreasAtOrBeyondTheImageEndAreAbsent)
{
    bytes_t image = build({}, 256);
    // Area offsets count units of 8 bytes: 32 * 8 = 256 is the first byte past this image.
    image[3] = 32;    // board area at byte 256
    image[4] = 0;
    image[7] = checksum(image, 0, 7);
    ptree t = parse_ok(image);
    EXPECT_TRUE(t.empty());
}

TEST(FruParse, MacAddressShiftsWithTheSlotOnOneCardFamily)
{
    sdk::lib::board_state_s *board = sdk::lib::pal_board_state();
    ASSERT_NE(board, nullptr);
    const struct {
        int cpld_id;
        int32_t slot;
        const char *mac;
    } cases[] = {
        {0x80, 0, "02:00:00:00:00:60"},
        {0x80, 1, "02:00:00:00:00:70"},
        {0x43, 1, "02:00:00:00:00:00"},
    };
    for (const auto &c : cases) {
        // The slot is no argument of parse, which takes it from the board state, so it must be set
        // before each call.
        board->slot_id = c.slot;
        EXPECT_EQ(parse_ok(build(), c.cpld_id).get<std::string>("mac-address"), c.mac)
            << c.cpld_id << " slot " << c.slot;
    }
}

}    // namespace
