// The hosted formatter beside glibc's snprintf: the same text on 200
// standard directives, and the differences the boot stage's formatter has
// on purpose.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "hykbase/runtime.h"

namespace {

// Formats one 64-bit value with format, passed as the type its length
// modifier reads.
template <typename Format>
std::string format_value(Format format_function, const std::string &format, bool wide,
                         int64_t value) {
  char buffer[128];
  // A variadic call doesn't convert its argument to what the directive reads, so the cast has to
  // match the length modifier. The narrow case keeps the low 32 bits: INT64_MAX is passed as -1.
  if (wide) {
    format_function(buffer, sizeof buffer, format.c_str(), static_cast<long>(value));
  } else {
    format_function(buffer, sizeof buffer, format.c_str(), static_cast<int>(value));
  }
  return buffer;
}

// Crosses each flag with each width and precision layout and each conversion, and runs every
// resulting directive on all ten values, including the extremes of both integer widths.
TEST(Formatter, AgreesWithGlibcOnStandardDirectives) {
  static const char *const flags[] = {"", "-", "0", "+", "#"};
  static const char *const layouts[] = {"", "12", ".5", "12.5"};
  static const struct {
    const char *conversion;
    bool wide;
  } conversions[] = {{"d", false},   {"i", false},  {"u", false},  {"x", false}, {"o", false},
                     {"hhd", false}, {"hu", false}, {"ld", true},  {"lx", true}, {"zu", true}};
  static const int64_t values[] = {0, 1, -1, 42, -255, 0x1ff, INT_MAX, INT_MIN, INT64_MAX,
                                   INT64_MIN};
  int directives = 0;
  for (const char *flag : flags) {
    for (const char *layout : layouts) {
      for (const auto &c : conversions) {
        // The brackets show where the field begins and ends, and check that plain text around a
        // directive is copied.
        std::string format = std::string("[%") + flag + layout + c.conversion + "]";
        directives++;
        for (int64_t value : values) {
          EXPECT_EQ(format_value(snprintf, format, c.wide, value),
                    format_value(hykrt_snprintf, format, c.wide, value))
              << format << " of " << value;
        }
      }
    }
  }
  // 5 flags * 4 layouts * 10 conversions; a change to one of the tables has to be matched here.
  EXPECT_EQ(200, directives);
}

TEST(Formatter, AgreesWithGlibcOnStringsCharactersAndStarArguments) {
  static const char *const formats[] = {"%s", "%10s", "%-10s", "%.3s", "%8.2s", "%c", "%5c",
                                        "%-5c|"};
  for (const char *format : formats) {
    char ours[64], theirs[64];
    // Selects the argument's type: a character for the %c formats, a string for the others. No %s
    // format in the table contains a c.
    bool is_char = std::string(format).find('c') != std::string::npos;
    if (is_char) {
      hykrt_snprintf(ours, sizeof ours, format, 'Q');
      snprintf(theirs, sizeof theirs, format, 'Q');
    } else {
      hykrt_snprintf(ours, sizeof ours, format, "hypervisor");
      snprintf(theirs, sizeof theirs, format, "hypervisor");
    }
    EXPECT_STREQ(theirs, ours) << format;
  }
  char ours[64], theirs[64];
  // Each star takes an int ahead of its value: -42 with width 9 and precision 4 gives "    -0042",
  // and 7 is left-aligned in 6 columns.
  hykrt_snprintf(ours, sizeof ours, "%*.*d|%-*d", 9, 4, -42, 6, 7);
  snprintf(theirs, sizeof theirs, "%*.*d|%-*d", 9, 4, -42, 6, 7);
  EXPECT_STREQ(theirs, ours);
}

// Where the boot stage's formatter differs from C's on purpose.
TEST(Formatter, DiffersFromGlibcWhereTheBootStageDoes) {
  static const struct {
    const char *format;
    const char *ours;
    const char *glibc;
  } cases[] = {
      {"%#X", "0xFF", "0XFF"},     // a lower-case x before upper-case digits
      {"% d", "% d", " 255"},      // no blank flag: an unknown conversion
      {"%f", "%f", "0.000000"},    // no floating point
      {"%5y|", "%y|", "%5y|"},     // an unknown conversion drops flags and width
  };
  for (const auto &c : cases) {
    char ours[64], theirs[64];
    // Every row gets both arguments, and those a format doesn't use are ignored. Under the x86-64
    // System V convention doubles travel in registers of their own, so %f finds 0.0 although 255
    // comes first.
    hykrt_snprintf(ours, sizeof ours, c.format, 255, 0.0);
    EXPECT_STREQ(c.ours, ours) << c.format;
    snprintf(theirs, sizeof theirs, c.format, 255, 0.0);
    EXPECT_STREQ(c.glibc, theirs) << c.format;
  }
  char ours[64];
  // A null pointer is plain "0" here, where glibc prints "(nil)".
  hykrt_snprintf(ours, sizeof ours, "%p", nullptr);
  EXPECT_STREQ("0", ours);
  // The quote flag on u followed by s prints the text of a status code, and the s belongs to the
  // directive. Without the s, as in the next case, the number is printed plainly.
  hykrt_snprintf(ours, sizeof ours, "%'us", 0xBAD0014u);
  EXPECT_STREQ("Out of memory", ours);
  hykrt_snprintf(ours, sizeof ours, "%'u", 1234u);
  EXPECT_STREQ("1234", ours);
}

TEST(Formatter, SizeRules) {
  char buffer[8] = "keep";
  // With size 0 nothing is written, not even a terminator, yet the full length of 11 is returned.
  EXPECT_EQ(11, hykrt_snprintf(buffer, 0, "%s", "overwritten"));
  EXPECT_STREQ("keep", buffer);
  // A size of 0x80000001 behaves like 0: the text is counted but the buffer keeps its content.
  EXPECT_EQ(11, hykrt_snprintf(buffer, 0x80000001u, "%s", "overwritten"));
  EXPECT_STREQ("keep", buffer);
  // Seven characters and the terminator fill the 8 bytes. The result is still 11, so a caller
  // detects truncation by comparing it with the size.
  EXPECT_EQ(11, hykrt_snprintf(buffer, sizeof buffer, "%s", "overwritten"));
  EXPECT_STREQ("overwri", buffer);
  EXPECT_EQ(4, hykrt_sprintf(buffer, "%04d", 7));
  EXPECT_STREQ("0007", buffer);
}

} // namespace
