// The integer parser behind all number parsing.
#include "hykbase/runtime.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// The digit's value (letters of either case are 10 to 35), or -1 for a
// character that is neither letter nor digit.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

bool has_hex_prefix(const char *p) { return p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

} // namespace

// On failure the result is 0 and *end stays at the start of text, blanks and sign included; it
// moves only once a number has been read.
extern "C" uint64_t strtoul_limit(const char *text, const char **end, int base,
                                  uint64_t minBound, uint64_t maxBound, bool stopAtBadDigit) {
  const char *p = text;
  if (end != nullptr) *end = text;
  while (is_space(*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  if (base == 0) {
    // "0x1F" selects 16 and "017" selects 8; a lone "0" also selects 8, which reads it as 0.
    base = has_hex_prefix(p) ? 16 : *p == '0' ? 8 : 10;
  }
  if (base == 16 && has_hex_prefix(p)) p += 2;
  if (base < 2 || base > 36) return 0;

  // minBound is the magnitude allowed after a minus sign; 0 means that maxBound serves for both
  // signs.
  uint64_t bound = negative && minBound != 0 ? minBound : maxBound;
  uint64_t value = 0;
  bool clamped = false;
  const char *first = p;
  for (int d; (d = digit_value(*p)) >= 0; p++) {
    if (d >= base) {
      // For "12z" in base 10 this gives 12 with *end at the z; otherwise the whole text is
      // refused.
      if (stopAtBadDigit) break;
      return 0;
    }
    // Digits past the limit are still consumed, so that *end lands after the whole number.
    if (clamped) continue;
    uint64_t b = static_cast<uint64_t>(base);
    // Tests value * b + d > bound without overflowing. With bound 255, base 10 and value 25, a 5
    // passes (25 > 25 is false) and a 6 clamps (25 > 24). The first test keeps bound - d from
    // wrapping.
    if (static_cast<uint64_t>(d) > bound || value > (bound - d) / b) {
      value = bound;
      clamped = true;
    } else {
      value = value * b + d;
    }
  }
  if (p == first) return 0;
  if (end != nullptr) *end = p;
  // Negation wraps modulo 2^64, so simple_strtoul turns "-1" into 0xffffffffffffffff.
  return negative ? 0 - value : value;
}

extern "C" uint64_t simple_strtoul(const char *text, const char **end, int base) {
  return strtoul_limit(text, end, base, 0, 0xffffffffffffffffull, false);
}

extern "C" int64_t simple_strtol(const char *text, const char **end, int base) {
  return static_cast<int64_t>(
      strtoul_limit(text, end, base, 0x8000000000000000ull, 0x7fffffffffffffffull, false));
}
