// The kernel's scalar types that the lock, world, timer and helper services
// share, and the status codes they answer with.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "hykbase/status.h"

#ifdef __cplusplus
#define HYK_BEGIN_DECLS extern "C" {
#define HYK_END_DECLS }
#else
#define HYK_BEGIN_DECLS
#define HYK_END_DECLS
#endif

typedef uint32_t hyk_ModuleID;
typedef uint64_t hyk_HeapID;
typedef uint32_t hyk_WorldID;

// A wait or sleep with this many milliseconds has no time-out.
#define HYK_TIMEOUT_NONE 0xffffffffu
#define HYK_INVALID_WORLD_ID 0u
