// Memory and string functions. Built with -fno-tree-loop-distribute-patterns
// so that the compiler never turns these loops back into calls of
// themselves.
#include "hykbase/runtime.h"

namespace {

// A word that may sit at any address (the stores make no alignment
// adjustments; with -mstrict-align the compiler splits them as needed).
typedef uint64_t __attribute__((may_alias, aligned(1))) UnalignedWord;

// Folds ASCII letters only; bytes above 127 pass unchanged.
inline char fold_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

} // namespace

// 64 bytes per step while 64 remain, then 8, then single bytes.
extern "C" void *HYKRT(memset)(void *dst, int c, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  // The multiplication repeats the byte in all eight positions: 0xAB gives 0xABABABABABABABAB. The
  // cast keeps the low eight bits of c, so -1 fills with 0xFF.
  uint64_t word = 0x0101010101010101ull * static_cast<unsigned char>(c);
  // For n = 77 this loop runs once, the 8-byte loop once, and the last loop writes the remaining 5
  // bytes.
  for (; n >= 64; n -= 64, d += 64) {
    for (int i = 0; i < 8; i++) {
      reinterpret_cast<UnalignedWord *>(d)[i] = word;
    }
  }
  for (; n >= 8; n -= 8, d += 8) {
    *reinterpret_cast<UnalignedWord *>(d) = word;
  }
  for (; n > 0; n--) {
    *d++ = static_cast<unsigned char>(c);
  }
  return dst;
}

// Copies upwards in the same three stages as memset. The regions must not overlap; memmove handles
// those that do.
extern "C" void *HYKRT(memcpy)(void *dst, const void *src, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  auto *s = static_cast<const unsigned char *>(src);
  for (; n >= 64; n -= 64, d += 64, s += 64) {
    for (int i = 0; i < 8; i++) {
      reinterpret_cast<UnalignedWord *>(d)[i] = reinterpret_cast<const UnalignedWord *>(s)[i];
    }
  }
  for (; n >= 8; n -= 8, d += 8, s += 8) {
    *reinterpret_cast<UnalignedWord *>(d) = *reinterpret_cast<const UnalignedWord *>(s);
  }
  for (; n > 0; n--) {
    *d++ = *s++;
  }
  return dst;
}

extern "C" void *HYKRT(memmove)(void *dst, const void *src, size_t n) {
  auto *d = static_cast<unsigned char *>(dst);
  auto *s = static_cast<const unsigned char *>(src);
  // An upward copy is right when dst starts at or below src, or past its end. Otherwise it would
  // overwrite source bytes before reading them: moving 4 bytes from offset 0 to offset 2 would
  // lose bytes 2 and 3.
  if (d <= s || d >= s + n) {
    while (n--) {
      *d++ = *s++;
    }
  } else {
    // The test uses n before the decrement and the body uses it after, so the indices run from n -
    // 1 down to 0.
    while (n--) {
      d[n] = s[n];
    }
  }
  return dst;
}

// Bytes compare as unsigned, so 0x80 ranks above 0x7F. The result is the difference of the first
// unequal pair, not just its sign.
extern "C" int HYKRT(memcmp)(const void *a, const void *b, size_t n) {
  auto *x = static_cast<const unsigned char *>(a);
  auto *y = static_cast<const unsigned char *>(b);
  for (size_t i = 0; i < n; i++) {
    if (x[i] != y[i]) {
      return x[i] - y[i];
    }
  }
  return 0;
}

extern "C" void *HYKRT(memchr)(const void *s, int c, size_t n) {
  auto *p = static_cast<const unsigned char *>(s);
  for (size_t i = 0; i < n; i++) {
    if (p[i] == static_cast<unsigned char>(c)) {
      return const_cast<unsigned char *>(p + i);
    }
  }
  return nullptr;
}

extern "C" size_t HYKRT(strlen)(const char *s) {
  size_t n = 0;
  while (s[n] != '\0') {
    n++;
  }
  return n;
}

extern "C" size_t HYKRT(strnlen)(const char *s, size_t max) {
  size_t n = 0;
  // The limit is tested first, so s[max] is not read and s needs no terminator within max bytes.
  while (n < max && s[n] != '\0') {
    n++;
  }
  return n;
}

extern "C" int HYKRT(strcmp)(const char *a, const char *b) {
  // Testing the end of a is enough: if b ends first, the characters differ and the loop stops.
  while (*a != '\0' && *a == *b) {
    a++, b++;
  }
  return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

extern "C" int HYKRT(strncmp)(const char *a, const char *b, size_t n) {
  for (; n > 0; n--, a++, b++) {
    // When the characters are equal, a terminator in a is also one in b, and the difference
    // returned is 0.
    if (*a != *b || *a == '\0') {
      return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
    }
  }
  return 0;
}

extern "C" char *HYKRT(strchr)(const char *s, int c) {
  for (;; s++) {
    // The match is tested before the end, so searching for 0 finds the terminator itself.
    if (*s == static_cast<char>(c)) {
      return const_cast<char *>(s);
    }
    if (*s == '\0') {
      return nullptr;
    }
  }
}

extern "C" char *HYKRT(strrchr)(const char *s, int c) {
  const char *found = nullptr;
  for (;; s++) {
    if (*s == static_cast<char>(c)) {
      found = s;
    }
    if (*s == '\0') {
      return const_cast<char *>(found);
    }
  }
}

// Returns the full length of src, so a result of size or more means the copy was cut: "kernel"
// with size 5 stores "kern" and returns 6. With size 0 nothing is written. src must be terminated,
// as it is measured to its end.
extern "C" size_t HYKRT(strlcpy)(char *dst, const char *src, size_t size) {
  size_t length = HYKRT(strlen)(src);
  if (size > 0) {
    size_t n = length < size - 1 ? length : size - 1;
    HYKRT(memcpy)(dst, src, n);
    dst[n] = '\0';
  }
  return length;
}

extern "C" int HYKRT(strncasecmp)(const char *a, const char *b, size_t n) {
  for (; n > 0; n--, a++, b++) {
    unsigned char x = fold_upper(*a), y = fold_upper(*b);
    if (x != y || x == '\0') {
      return x - y;
    }
  }
  return 0;
}

extern "C" char *simple_strstr(const char *haystack, const char *needle) {
  if (haystack == nullptr || needle == nullptr) {
    return nullptr;
  }
  size_t length = HYKRT(strlen)(needle);
  // An empty needle enters the loop even for an empty haystack, and the comparison of 0 characters
  // then matches at once.
  for (; *haystack != '\0' || length == 0; haystack++) {
    if (HYKRT(strncmp)(haystack, needle, length) == 0) {
      return const_cast<char *>(haystack);
    }
  }
  return nullptr;
}
