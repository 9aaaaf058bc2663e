/*
 * Hands one packed MSI to the port's host socket as a datagram.
 */
#include "msi_send.hpp"

#include "sdk/dgram_socket.hpp"

namespace irq_regs {

bool
msi_send (uint32_t port, const intr_msi_s &msg)
{
    return sdk::dgram_send(intr_msi_path(port), &msg, sizeof(msg));
}

}    // namespace irq_regs
