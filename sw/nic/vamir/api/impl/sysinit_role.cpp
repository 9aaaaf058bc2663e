/*
 * Works the role out on the first call and keeps it, so the variable has to be set before then.
 */
#include "sysinit_role.hpp"

#include <cstdlib>

namespace api::impl {

bool
sysinit_role_secondary (void)
{
    static const bool secondary = [] {
        const char *role = getenv("QDX_SYSINIT_ROLE");
        return role && strtoul(role, nullptr, 10) != 0;
    }();
    return secondary;
}

}    // namespace api::impl
