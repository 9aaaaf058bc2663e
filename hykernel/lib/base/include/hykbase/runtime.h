// The boot stage's C runtime. Unless said here the functions behave as the
// C library's of the same name (strlcpy as BSD's); character classes are
// ASCII, there is no locale. Hosted they carry the prefix hykrt_ (see
// hykbase.h).
#pragma once

#include <stdarg.h>

#include "hykbase/hykbase.h"

HYKBASE_BEGIN_DECLS
void *HYKRT(memset)(void *dst, int c, size_t n);
void *HYKRT(memcpy)(void *dst, const void *src, size_t n);
void *HYKRT(memmove)(void *dst, const void *src, size_t n);
int HYKRT(memcmp)(const void *a, const void *b, size_t n);
void *HYKRT(memchr)(const void *s, int c, size_t n);
size_t HYKRT(strlen)(const char *s);
size_t HYKRT(strnlen)(const char *s, size_t max);
int HYKRT(strcmp)(const char *a, const char *b);
int HYKRT(strncmp)(const char *a, const char *b, size_t n);
char *HYKRT(strchr)(const char *s, int c);
char *HYKRT(strrchr)(const char *s, int c);
size_t HYKRT(strlcpy)(char *dst, const char *src, size_t size);
// Folds ASCII letters to upper case; returns the difference of the folded
// bytes.
int HYKRT(strncasecmp)(const char *a, const char *b, size_t n);

// The first occurrence of needle; null when either is null; an empty
// needle matches at the start.
char *simple_strstr(const char *haystack, const char *needle);

// The integer parser behind all number parsing: skips blanks and the
// characters 9-13 and an optional sign; base 0 reads a 0x/0X prefix as 16,
// a leading 0 as 8, else 10, and base 16 skips an optional 0x/0X. A letter
// or digit not below the base ends the number when stopAtBadDigit is true
// and fails the whole parse (0, *end = text) when it is false. A magnitude
// beyond maxBound (beyond minBound for a '-' sign, when minBound is not 0)
// is clamped to that bound, the digits still being consumed. No digit: 0
// with *end = text; otherwise *end is just behind the last digit and a '-'
// negates the magnitude in two's complement (also for the unsigned form).
// end may be null.
uint64_t strtoul_limit(const char *text, const char **end, int base, uint64_t minBound,
                       uint64_t maxBound, bool stopAtBadDigit);
uint64_t simple_strtoul(const char *text, const char **end, int base);
int64_t simple_strtol(const char *text, const char **end, int base);

// The formatter: hands each character with argument to putc and returns
// their count. Flags # + - 0 and ' (no blank flag), widths and precisions
// as digits or * (a negative * width left-adjusts), lengths h, hh and
// l/ll/L/j/z (64-bit); conversions c s d i u o x X p, no floating point.
// Beyond C: %#X prints a lower-case 0x; %p is %#x of the pointer; %b takes
// an int and a description (first byte the base, 8 or 16, then per bit its
// number counted from 1 and its name) and prints the value and the names of
// its set bits as "<A,B>"; %D takes a byte pointer and a separator and
// prints width bytes (16 without a width) as hex pairs joined by it; %'us
// prints the text of a HYK_ReturnStatus. An unknown conversion prints '%',
// an 'l' when one was given, and the character, dropping flags and width;
// a format ending inside a directive ends the output. A null string prints
// "(null)", a null format "(fmt null)".
int Printf_WithFunc(const char *format, void (*putc)(int c, void *argument), void *argument,
                    va_list va);

// C99 vsnprintf, except that a size above 0x80000000 is taken as 0: nothing
// is written, not even a terminator, and the result is still the length the
// whole text would have. Callers must test the result against their size
// before using the buffer (callers rely on the size-0 rule to measure).
int HYKRT(vsnprintf)(char *buf, size_t size, const char *format, va_list va);
// No printf format attribute: the extensions would read as mistakes.
int HYKRT(snprintf)(char *buf, size_t size, const char *format, ...);
// Unbounded: a budget of 0x80000000 bytes.
int HYKRT(sprintf)(char *buf, const char *format, ...);

// The kernel-style scanner: conversions % c s [ d i o u x p n (no X), the
// '*' flag, a width, and the modifiers h, hh, l and q (64-bit). A blank in
// the format matches any run of white space; every conversion but c and [
// skips white space first. Integers are read from at most 31 characters
// (fewer with a smaller width). Returns the number of assignments, or -1
// when the input ends before the first.
// %s and %[ without a width store as many characters as match, as in C:
// every use must give a width below its buffer's size ("%15s" for a
// 16-byte buffer).
int HYKRT(vsscanf)(const char *text, const char *format, va_list va);
int HYKRT(sscanf)(const char *text, const char *format, ...);
HYKBASE_END_DECLS
