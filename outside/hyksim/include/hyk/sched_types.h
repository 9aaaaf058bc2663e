// What the lock, world, timer and helper services share beyond the
// kernel's common ground.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "hyk/types.h"

typedef uint32_t hyk_WorldID;

// A wait or sleep with this many milliseconds has no time-out.
#define HYK_TIMEOUT_NONE 0xffffffffu
#define HYK_INVALID_WORLD_ID 0u
