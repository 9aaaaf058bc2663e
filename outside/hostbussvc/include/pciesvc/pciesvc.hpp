// The device service of a port: it answers the host's configuration
// accesses, which the port queues until the service polls (or takes its
// indirect interrupt), and passes on the host's writes to notify regions. Results are int, negative on failure.
#pragma once

#include <cstdint>

// The 48-byte record of pciesvc_init, zeroed before use.
struct pciesvc_params_t {
    uint8_t rsvd0[8];
    uint32_t port;                 // 8
    uint8_t flags;                 // 12: PCIESVC_POLL or PCIESVC_INTR
    uint8_t rsvd1[3];
    uint64_t ind_msgaddr;          // 16: indirect MSI (interrupt mode)
    uint32_t ind_msgdata;          // 24
    uint8_t rsvd2[4];
    uint64_t not_msgaddr;          // 32: notify MSI (interrupt mode)
    uint32_t not_msgdata;          // 40
    uint8_t rsvd3[4];
};
static_assert(sizeof(pciesvc_params_t) == 48);

constexpr uint8_t PCIESVC_POLL = 0x05;
constexpr uint8_t PCIESVC_INTR = 0x0A;

// In interrupt mode the port's interrupt registers get the two MSIs
// (hostbus/pciehw.hpp), so that the host's accesses and notify writes fire
// them from whichever process makes them; polled, or once shut, the
// registers are cleared. Negative for a bad port or flags, an
// interrupt-mode record without its MSI addresses, or a port already
// started (-16).
int pciesvc_init(const pciesvc_params_t *params);
void pciesvc_shut(int port);
// The work done (0: nothing waiting); negative when not started. The
// indirect interrupt answers the queued configuration accesses, the notify
// interrupt hands the host's writes to notify regions to the device event
// handler (hostbus/pciehdev.hpp) as memwr events; a poll does both.
int pciesvc_poll(int port);
int pciesvc_notify_intr(int port);
int pciesvc_indirect_intr(int port);
