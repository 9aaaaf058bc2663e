// The kernel-style string scanner.
#include "hykbase/runtime.h"

namespace {

// Walks a text and a format side by side and stores the values it finds. Blanks in the format skip
// any run of blanks in the text, other plain characters must match exactly, and conversions store
// through the next pointer argument unless suppressed. Integers go through a bounded local copy to
// simple_strtol or simple_strtoul. The scan stops at the first mismatch and returns how many
// conversions were assigned.
bool is_space(char c) { return c == ' ' || (c >= 9 && c <= 13); }

const char *skip_spaces(const char *p) {
  while (is_space(*p)) p++;
  return p;
}

// Integers are read from at most this many characters.
constexpr int kNumberChars = 31;

// The scan set of a '[' conversion; p moves past its ']'.
struct ScanSet {
  bool member[256] = {};
  explicit ScanSet(const char *&p) {
    bool negate = *p == '^';
    if (negate) p++;
    bool first = true;
    // A ']' in first place, also after '^', is a member and does not close the set: "[]a]" accepts
    // ']' and 'a'.
    for (; *p != '\0' && (*p != ']' || first); p++, first = false) {
      auto low = static_cast<unsigned char>(*p);
      // A '-' makes a range only between two characters: "a-c" adds a, b and c, while "a-" before
      // the ']' adds 'a' and '-'.
      if (p[1] == '-' && p[2] != ']' && p[2] != '\0') {
        auto high = static_cast<unsigned char>(p[2]);
        for (unsigned c = low; c <= high; c++) member[c] = true;
        p += 2;
      } else {
        member[low] = true;
      }
    }
    if (*p == ']') p++;
    if (negate) {
      for (bool &m : member) m = !m;
    }
    // Cleared after the negation, so that matching stops at the end of the text without a test of
    // its own.
    member[0] = false;
  }
};

// The target must be as wide as the length says: 8 bytes for 'l', 2 for 'h', 1 for 'H', otherwise
// 4.
void store_integer(void *target, char length, uint64_t value) {
  switch (length) {
  case 'l': *static_cast<uint64_t *>(target) = value; break;
  case 'h': *static_cast<uint16_t *>(target) = static_cast<uint16_t>(value); break;
  case 'H': *static_cast<uint8_t *>(target) = static_cast<uint8_t>(value); break;
  default: *static_cast<uint32_t *>(target) = static_cast<uint32_t>(value); break;
  }
}

} // namespace

extern "C" int HYKRT(vsscanf)(const char *text, const char *format, va_list va) {
  va_list args;
  va_copy(args, va);
  const char *s = text, *f = format;
  int assigned = 0;
  bool ended = false; // the input ended before a conversion
  while (*f != '\0') {
    if (is_space(*f)) {
      f = skip_spaces(f);
      s = skip_spaces(s);
      continue;
    }
    if (*f != '%') {
      // At the end of the text the terminator differs from the format character, so the scan stops
      // there.
      if (*f++ != *s++) break;
      continue;
    }
    f++;
    if (*f == '%') {
      s = skip_spaces(s);
      if (*s != '%') break;
      s++, f++;
      continue;
    }
    bool suppress = *f == '*';
    if (suppress) f++;
    int width = -1;
    if (*f >= '0' && *f <= '9') {
      width = 0;
      for (; *f >= '0' && *f <= '9'; f++) width = width * 10 + (*f - '0');
    }
    char length = 0;
    for (;; f++) {
      if (*f == 'h') length = length == 'h' ? 'H' : 'h';
      else if (*f == 'l' || *f == 'q') length = 'l';
      else break;
    }
    char conversion = *f;
    if (conversion == '\0') break;
    f++;
    // Handled before the end-of-text check, so %n also works once all text is consumed. It does
    // not add to the result.
    if (conversion == 'n') {
      if (!suppress) *va_arg(args, int *) = static_cast<int>(s - text);
      continue;
    }
    // 'c' and '[' take blanks as data, so none are skipped for them.
    if (conversion != 'c' && conversion != '[') s = skip_spaces(s);
    if (*s == '\0') {
      // Leads to a result of -1, but only if nothing was assigned before.
      ended = true;
      break;
    }
    switch (conversion) {
    case 'c': {
      char *out = suppress ? nullptr : va_arg(args, char *);
      // Takes one character unless a width is given, and stores no terminator.
      for (int n = width < 0 ? 1 : width; n > 0 && *s != '\0'; n--, s++) {
        if (out != nullptr) *out++ = *s;
      }
      break;
    }
    case 's': {
      char *out = suppress ? nullptr : va_arg(args, char *);
      // Counting down from -1 does not reach 0 in practice, so without a width only a blank or the
      // end stops the copy. The target needs room for the terminator as well.
      for (int n = width < 0 ? -1 : width; n != 0 && *s != '\0' && !is_space(*s); n--, s++) {
        if (out != nullptr) *out++ = *s;
      }
      if (out != nullptr) *out = '\0';
      break;
    }
    case '[': {
      ScanSet set(f);
      char *out = suppress ? nullptr : va_arg(args, char *);
      const char *start = s;
      for (int n = width < 0 ? -1 : width; n != 0 && set.member[static_cast<unsigned char>(*s)];
           n--, s++) {
        if (out != nullptr) *out++ = *s;
      }
      // An empty match ends the scan and leaves the target unwritten, though its argument was
      // fetched.
      if (s == start) goto done;
      if (out != nullptr) *out = '\0';
      break;
    }
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'p': {
      char number[kNumberChars + 1];
      // A width can only lower the limit. The copy keeps the converter from reading digits beyond
      // it: "%2d" on "1234" sees just "12".
      int limit = width >= 0 && width < kNumberChars ? width : kNumberChars;
      int n = 0;
      for (; n < limit && s[n] != '\0'; n++) number[n] = s[n];
      number[n] = '\0';
      const char *end = number;
      uint64_t value;
      if (conversion == 'd' || conversion == 'i') {
        value = static_cast<uint64_t>(simple_strtol(number, &end, conversion == 'd' ? 10 : 0));
      } else {
        value = simple_strtoul(number, &end, conversion == 'o' ? 8 : conversion == 'u' ? 10 : 16);
      }
      if (end == number) goto done;
      // Advances by what was converted, not by what was copied: "12ab" under %d moves on by 2 and
      // leaves "ab" for the rest of the format.
      s += end - number;
      if (suppress) break;
      if (conversion == 'p') {
        *va_arg(args, void **) = reinterpret_cast<void *>(static_cast<uintptr_t>(value));
      } else {
        store_integer(va_arg(args, void *), length, value);
      }
      break;
    }
    default:
      // Continues the outer loop, which bypasses the count below.
      continue; // not a conversion: nothing assigned, nothing consumed
    }
    if (!suppress) assigned++;
  }
done:
  va_end(args);
  return ended && assigned == 0 ? -1 : assigned;
}

extern "C" int HYKRT(sscanf)(const char *text, const char *format, ...) {
  va_list va;
  va_start(va, format);
  int n = HYKRT(vsscanf)(text, format, va);
  va_end(va);
  return n;
}
