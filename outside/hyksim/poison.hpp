// Marks memory the kernel holds but a module must not touch, so that the
// address sanitizer stops the first access; nothing without it.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HYKSIM_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define HYKSIM_ASAN 1
#endif

#ifdef HYKSIM_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace hyksim {

inline void
poison (const void *address, size_t size)
{
#ifdef HYKSIM_ASAN
    ASAN_POISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}

inline void
unpoison (const void *address, size_t size)
{
#ifdef HYKSIM_ASAN
    ASAN_UNPOISON_MEMORY_REGION(address, size);
#else
    (void)address;
    (void)size;
#endif
}

}    // namespace hyksim
