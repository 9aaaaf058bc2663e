/*
 * Splits lines into words, copies and prints into bounded buffers, and parses numbers. The
 * functions keep no state and allocate nothing: results go into the caller's memory, and the words
 * from strtoargv point into the line itself, so they last only as long as it does.
 */
#include "odds/text.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool
is_space (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

struct unit_s {
    char suffix;
    unsigned shift;
};

constexpr unit_s k_units[] = {{'k', 10}, {'m', 20}, {'g', 30}, {'t', 40}};

}    // namespace

int
strtoargv (char *line, char **argv, int maxwords)
{
    int n = 0;
    char *p = line;
    while (p && n < maxwords) {
        while (is_space(*p)) {
            p++;
        }
        if (*p == '\0') {
            break;
        }
        argv[n++] = p;
        while (*p && !is_space(*p)) {
            p++;
        }
        // The blank after a word becomes its NUL and is stepped over. At the end of the line p
        // stays on the final NUL, so the next round stops there.
        if (*p) {
            *p++ = '\0';
        }
    }
    argv[n] = nullptr;
    return n;
}

char *
strncpy0 (char *dst, const char *src, size_t n)
{
    if (n == 0) {
        return dst;
    }
    // strnlen looks at no more than n - 1 characters, so a longer src is cut and one without a NUL
    // in that range is not read beyond it.
    const size_t len = strnlen(src, n - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
    return dst;
}

char *
hex_format (char *buf, size_t buflen, const void *data, size_t count)
{
    if (buflen == 0) {
        return buf;
    }
    const auto *bytes = static_cast<const uint8_t *>(data);
    size_t at = 0;
    buf[0] = '\0';
    for (size_t i = 0; i < count; i++) {
        const size_t need = (i ? 1 : 0) + 2;
        // A byte is written whole or not at all. With buflen 9 the third needs 5 + 3 + 1 = 9 and
        // fits; the fourth needs 8 + 3 + 1 = 12 and ends the loop.
        if (at + need + 1 > buflen) {
            break;
        }
        at += size_t(snprintf(buf + at, buflen - at, i ? " %02x" : "%02x", bytes[i]));
    }
    return buf;
}

int
strtoull_ext (const char *str, uint64_t *val)
{
    // strtoull itself skips leading blanks and accepts a minus by wrapping the value round, so
    // both are refused beforehand.
    if (str == nullptr || *str == '\0' || *str == '-' || isspace(uint8_t(*str))) {
        return -1;
    }
    char *end = nullptr;
    errno = 0;
    unsigned long long v = strtoull(str, &end, 0);
    if (errno != 0 || end == str) {
        return -1;
    }
    unsigned shift = 0;
    if (*end) {
        const char unit = char(tolower(uint8_t(*end)));
        for (const unit_s &u : k_units) {
            if (u.suffix == unit) {
                shift = u.shift;
            }
        }
        // A shift still at 0 means the character is no known unit; end[1] refuses anything after
        // the unit, as in "4kb".
        if (shift == 0 || end[1] != '\0') {
            return -1;
        }
    }
    // Checked before shifting, as the high bits would be lost silently: for t the largest value is
    // 2^24 - 1.
    if (shift && v > (~0ull >> shift)) {
        return -1;
    }
    *val = uint64_t(v) << shift;
    return 0;
}

bool
strtou64_max (const char *text, uint64_t max, uint64_t *out)
{
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = text ? strtoull(text, &end, 0) : 0;
    // The null test comes first because end is set only when there is text. Empty text needs its
    // own test, since strtoull leaves end at its NUL and would seem to have read it all.
    if (text == nullptr || *text == '\0' || *text == '-' || *end != '\0' || errno || v > max) {
        return false;
    }
    *out = v;
    return true;
}
