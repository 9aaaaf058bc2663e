// A module's misuse of the kernel that a real kernel would stop on: the
// reason on standard error, then abort.
#pragma once

namespace hyksim {

[[noreturn]] void fatal(const char *format, ...) __attribute__((format(printf, 1, 2)));

}    // namespace hyksim
