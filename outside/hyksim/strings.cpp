// The kernel's string routines, through the base library's runtime.
#include "hyk/string.h"
#include "hykbase/runtime.h"

extern "C" {

// Offers bounded string and memory routines with C linkage, each handing its arguments unchanged
// to the base library's runtime function; the formatter first collects its variable arguments in a
// va_list.
size_t
hyk_Strnlen (const char *s, size_t max)
{
    return HYKRT(strnlen)(s, max);
}

int
hyk_StringFormat (char *buf, size_t size, const char *fmt, ...)
{
    va_list va;
    va_start(va, fmt);
    const int length = HYKRT(vsnprintf)(buf, size, fmt, va);
    va_end(va);
    return length;
}

size_t
hyk_StringLCopy (char *dst, const char *src, size_t size)
{
    return HYKRT(strlcpy)(dst, src, size);
}

void *
_hyk_Memcpy (void *dst, const void *src, size_t n)
{
    return HYKRT(memcpy)(dst, src, n);
}

}    // extern "C"
