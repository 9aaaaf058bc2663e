/*
 * Checks the word splitter, the bounded copy, the hex printer and the number parser with units,
 * mostly at their limits: no words, no room, an exact fit and values around 64 bits.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "odds/text.hpp"

namespace {

std::vector<std::string>
split (const char *text, int maxwords)
{
    // strtoargv writes NULs into its line, so it gets a writable copy; the + 1 takes the text's
    // own NUL along.
    std::vector<char> line(text, text + strlen(text) + 1);
    // There is one slot more than maxwords for the closing null. Slots start non-null, so a null
    // found at argv[n] was written by the call.
    std::vector<char *> argv(size_t(maxwords) + 1, line.data());    // not null: written
    const int n = strtoargv(line.data(), argv.data(), maxwords);
    EXPECT_EQ(argv[size_t(n)], nullptr);
    return std::vector<std::string>(argv.begin(), argv.begin() + n);
}

TEST(Strtoargv, SplitsAtBlanksAndKeepsAtMostMaxwords)
{
    using words = std::vector<std::string>;
    EXPECT_EQ(split("hostbusctl  port -p\t1\n", 16), (words{"hostbusctl", "port", "-p", "1"}));
    EXPECT_EQ(split("   ", 16), words{});
    EXPECT_EQ(split("a b c d", 2), (words{"a", "b"}));
    // With maxwords 0 the only slot, argv[0], still receives the null.
    EXPECT_EQ(split("", 0), words{});
}

TEST(Strncpy0, AlwaysEndsTheCopy)
{
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_STREQ(strncpy0(buf, "abcdef", sizeof(buf)), "abc");
    EXPECT_STREQ(strncpy0(buf, "ab", sizeof(buf)), "ab");
    EXPECT_EQ(strncpy0(buf, "zz", 0), buf);
    EXPECT_STREQ(buf, "ab");    // n of 0 writes nothing
}

TEST(HexFormat, WritesWhatFitsWithItsNul)
{
    const uint8_t bytes[] = {0x00, 0x1a, 0xff, 0x42};
    char buf[80];
    EXPECT_STREQ(hex_format(buf, sizeof(buf), bytes, sizeof(bytes)), "00 1a ff 42");
    // Three bytes take 2 + 3 + 3 = 8 characters, 9 with the NUL; a fourth would need 12.
    char small[9];    // room for three bytes ("00 1a ff") and the NUL
    EXPECT_STREQ(hex_format(small, sizeof(small), bytes, sizeof(bytes)), "00 1a ff");
    EXPECT_STREQ(hex_format(buf, sizeof(buf), bytes, 0), "");
}

TEST(StrtoullExt, NumbersInCNotationWithUnits)
{
    const struct {
        const char *text;
        int rc;
        uint64_t value;
    } cases[] = {
        {"42", 0, 42},          {"0x10", 0, 16},        {"010", 0, 8},
        {"4k", 0, 4096},        {"2M", 0, 2 << 20},     {"1g", 0, 1ull << 30},
        {"0x10K", 0, 16384},    {"3t", 0, 3ull << 40},  {"18446744073709551615", 0, ~0ull},
        {"", -1, 0},            {"k", -1, 0},           {"4kb", -1, 0},
        {"4x", -1, 0},          {"-1", -1, 0},          {" 4", -1, 0},
        {"18446744073709551616", -1, 0},                {"16777216t", -1, 0},
    };
    // The limits: 18446744073709551615 is 2^64 - 1 and fits, while 16777216t is 2^24 times 2^40,
    // or 2^64, one too many. The value is compared only where success is expected.
    for (const auto &c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(strtoull_ext(c.text, &v), c.rc) << c.text;
        if (c.rc == 0) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    uint64_t v = 0;
    EXPECT_EQ(strtoull_ext(nullptr, &v), -1);
}

}    // namespace
