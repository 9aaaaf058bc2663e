// Small text helpers of the PCIe tools and the manager's command line.
#pragma once

#include <cstddef>
#include <cstdint>

// Splits line in place at spaces, tabs and line ends into at most maxwords
// words; argv must hold maxwords + 1 pointers and gets a null after the
// last word. Text past the last word kept is ignored. The number of words.
int strtoargv(char *line, char **argv, int maxwords);

// Copies at most n - 1 characters and always ends dst with a NUL (for
// n > 0); returns dst.
char *strncpy0(char *dst, const char *src, size_t n);

// The bytes as two-digit lower-case hex separated by spaces, as many as
// fit in buf with its NUL; returns buf.
char *hex_format(char *buf, size_t buflen, const void *data, size_t count);

// A number in C notation (decimal, 0x hex, leading-0 octal) with an
// optional unit suffix k, m, g or t (either case, powers of 1024): 0, or
// -1 for other text or a value beyond 64 bits.
int strtoull_ext(const char *str, uint64_t *val);

// A whole number in C notation (decimal, 0x hex, leading-0 octal) of at
// most max, with nothing before or after it and no sign: true with *out
// set, false for any other text (*out unchanged).
bool strtou64_max(const char *text, uint64_t max, uint64_t *out);
