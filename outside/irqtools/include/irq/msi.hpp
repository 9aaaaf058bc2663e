// An MSI as the card's interrupt block sends it to the host: the MSI-X
// entry's message (address, data; 12 packed bytes, little endian) as one
// datagram to the Unix datagram socket "/var/run/hostmsi/<port>" below the
// card root, which the host side of that PCIe port binds
// (hostside/msi_listener.hpp). Nobody bound, or the socket full, the card
// counts the message as lost and goes on: it never waits for the host.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/card_root.hpp"

struct __attribute__((packed)) intr_msi_s {
    uint64_t addr;
    uint32_t data;
};
static_assert(sizeof(intr_msi_s) == 12);

// The socket's path for a PCIe port; empty when the card root is none.
inline std::string
intr_msi_path (uint32_t port)
{
    return sdk::card_path("/var/run/hostmsi/" + std::to_string(port));
}
