/*
 * Looks a variable up in the environment and logs and returns its number, or silently returns the
 * caller's default.
 */
#include "env_override.hpp"

#include <cstdlib>

#include "pciesvc/pciesys.hpp"

uint64_t
env_override (const char *name, uint64_t dflt)
{
    const char *text = getenv(name);
    if (text == nullptr) {
        return dflt;
    }
    const unsigned long value = strtoul(text, nullptr, 0);
    pciesys_loginfo("%s: $%s override %lu (0x%lx)\n", "hostbusd", name, value, value);
    return value;
}
