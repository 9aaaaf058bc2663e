// An environment variable that, when set, replaces a default.
#pragma once

#include <cstdint>

// The variable's value (base detected: decimal, 0x hexadecimal, leading
// zero octal), logged as an override, or dflt when it is not set.
uint64_t env_override(const char *name, uint64_t dflt);
