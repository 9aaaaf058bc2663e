// How the process ends after a device's fatal error line: abort() unless a
// harness chose another end. The end must not return; a harness may throw
// from it to go on with its next input.
#pragma once

namespace rareva {

using fatal_end_t = void (*)(void);
extern fatal_end_t fatal_end;

}    // namespace rareva
