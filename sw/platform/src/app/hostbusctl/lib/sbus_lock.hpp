// The SerDes bus lock "pciesbus_lock", shared with the PCIe manager and
// every other program on the card that reaches the SerDes. A process that
// is ended by SIGINT, SIGTERM or SIGQUIT while it holds the lock releases
// it first.
#pragma once

#include <cstdint>

namespace hostbusctl {

// Finds the lock (a card without it stops the program) and installs the
// signal handler.
void sbus_lock_init(void);
void sbus_lock(void);
void sbus_unlock(void);

// The lane mask of the default port, or every lane when the port table is
// not there.
uint16_t default_lanemask(void);

}    // namespace hostbusctl
