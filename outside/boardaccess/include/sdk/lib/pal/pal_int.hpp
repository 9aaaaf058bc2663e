// The platform's interrupts as a process takes them: each handle is a
// descriptor that becomes readable when the interrupt fires. An MSI handle
// has its own 64-bit message address and 32-bit data, which a device
// writes to fire it, from any process of the card (the handle is a
// datagram socket below the card root, "/var/run/msi/<vector>"); a named
// interrupt ("pciemac") is one a block of the card raises in the process
// that holds it. Results are 0, or negative.
#pragma once

#include <cstdint>

namespace sdk::lib {

struct pal_int_t {
    int fd;                // readable while fired; -1 when closed
    uint64_t msgaddr;      // MSI only
    uint32_t msgdata;
};

int pal_int_open_msi(pal_int_t *pal_int, uint64_t *msgaddr, uint32_t *msgdata);
// The names a block of the card can raise: "pciemac".
int pal_int_open(pal_int_t *pal_int, const char *name);
void pal_int_close(pal_int_t *pal_int);
// Takes the interrupt, however often it fired since the last take: 0, or
// negative when it had not fired.
int pal_int_ack(pal_int_t *pal_int);

// For the card's stand-ins: a device's write of msgdata at msgaddr, and a
// block raising its named interrupt. 0, or negative when nobody holds it.
int pal_int_fire_msi(uint64_t msgaddr, uint32_t msgdata);
int pal_int_raise(const char *name);

}    // namespace sdk::lib
