// The process's role as the device manager's thread sees it: secondary
// when QDX_SYSINIT_ROLE holds a non-zero number, else primary. Read once.
#pragma once

namespace rareva {

bool role_is_secondary(void);

}    // namespace rareva
