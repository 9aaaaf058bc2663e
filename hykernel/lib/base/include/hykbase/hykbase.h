// Common ground of the hypervisor base library, built twice from one
// source: freestanding (HYKBASE_FREESTANDING, for the boot stage, which has
// no C library) and hosted (the kernel stand-in, the kernel modules and the
// tools). The freestanding build defines the C runtime under its standard
// names; the hosted build gives the same functions the prefix hykrt_, so a
// hosted process never replaces its C library's memcpy or snprintf. Call
// them as HYKRT(memcpy)(...) in code built both ways. The library's own
// names (HYK_*, Printf_WithFunc, strtoul_limit, heapsort ...) are the same
// in both builds.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef HYKBASE_FREESTANDING
#define HYKRT(name) name
#else
#define HYKRT(name) hykrt_##name
#endif

#ifdef __cplusplus
#define HYKBASE_EXTERN_C extern "C"
#define HYKBASE_BEGIN_DECLS extern "C" {
#define HYKBASE_END_DECLS }
#else
#define HYKBASE_EXTERN_C
#define HYKBASE_BEGIN_DECLS
#define HYKBASE_END_DECLS
#endif
