// A port's signal (light from the far end) as the card image keeps it: one
// word per port number in the section "port_signal", so that any process
// on the card (a packet engine playing the wire, a tool) can give a port
// light or take it away. The link manager reads the words every
// PORT_SIGNAL_POLL_MS and raises the link events of the ports whose signal
// changed; port_signal_set writes the word too.
#pragma once

#include <cstdint>

namespace sdk::linkmgr {

// Port numbers 1 to PORT_SIGNAL_PORTS - 1 have a word.
constexpr uint32_t PORT_SIGNAL_PORTS = 64;
constexpr uint32_t PORT_SIGNAL_POLL_MS = 100;

// Sets the word of the port; false when the port number has none or there
// is no card image.
bool port_signal_write(uint32_t port_num, bool signal);
// The word of the port into *signal; false as above.
bool port_signal_read(uint32_t port_num, bool *signal);

}    // namespace sdk::linkmgr
