// The kernel's string and memory routines: the C library's namesakes.
#pragma once

#include <stdarg.h>

#include "hyk/types.h"

HYK_BEGIN_DECLS
size_t hyk_Strnlen(const char *s, size_t max);
// snprintf: the length the whole text needs; at most size - 1 characters
// and the NUL are written.
int hyk_StringFormat(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
// strlcpy: the length of src.
size_t hyk_StringLCopy(char *dst, const char *src, size_t size);
void *_hyk_Memcpy(void *dst, const void *src, size_t n);
HYK_END_DECLS
