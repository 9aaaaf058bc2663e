// Sending an MSI datagram to a port's host socket.
#pragma once

#include <cstdint>

#include "irq/msi.hpp"

namespace irq_regs {

// True when the host's socket took the message; never waits.
bool msi_send(uint32_t port, const intr_msi_s &msg);

}    // namespace irq_regs
