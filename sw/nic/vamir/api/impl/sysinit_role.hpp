// The process's role, from QDX_SYSINIT_ROLE: absent, 0 or text that is no
// number make the primary, which programs the pipeline; any other number a
// secondary, which takes the pipeline as the primary left it.
#pragma once

namespace api::impl {

// Read once per process: the role cannot change while it runs.
bool sysinit_role_secondary(void);

}    // namespace api::impl
