// The host's side of a port's link, for tests and the simulated host: what
// the host sets is kept in the shared port table, so another process can
// drive it, and takes effect at the card's next pcieport_poll.
#pragma once

namespace pcieport::sim {

// PERST# deasserted (power on) or asserted; the host's root port takes
// up to gen x width (0: whatever the card offers).
int host_power(int port, bool on, int gen = 0, int width = 0, bool reversed = false);
// The LTSSM went through recovery once more.
int recovery(int port);
// An error the link saw: bit `bit` of the bridge's AER correctable or
// uncorrectable status is set and the port's counter of that kind counts.
int aer_error(int port, bool correctable, int bit);
// A fault the port reports with this reason at the next poll.
int fault(int port, const char *reason);

}    // namespace pcieport::sim
