/*
 * Tells from the QDX_SYSINIT_ROLE environment variable whether this process has the secondary
 * role.
 */
#include "rareva/thread_role.hpp"

#include <cstdlib>

namespace rareva {

bool
role_is_secondary (void)
{
    // Looked up on the first call only; text that is no number counts as 0.
    static const char *const role = getenv("QDX_SYSINIT_ROLE");
    return role != nullptr && strtol(role, nullptr, 10) != 0;
}

}    // namespace rareva
