// The IPC events the device manager's thread forwards, decoded into the
// status record the manager takes. Each payload is little-endian with the
// fields at fixed offsets; one too short to hold them is refused (false)
// rather than read past its end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/platform/devapi/port_info.hpp"

namespace rareva {

// Port event (29): interface index at 8, link status at 12 (2 up, 1 down),
// speed code at 16 (1 to 7: 1G to 200G), FEC type at 20.
bool port_event_decode(const void *data, size_t length, sdk::platform::port_status_s *status);
// Transceiver event (21): interface index at 8, state at 16, PID at 20,
// cable type at 24, the SPROM image at 36.
bool xcvr_event_decode(const void *data, size_t length, sdk::platform::port_status_s *status);
// Host device up (19) and down (20): the LIF id at 8.
bool host_dev_event_decode(const void *data, size_t length, bool up,
                           sdk::platform::port_status_s *status, uint16_t *lif);

// The link status and speed as the port event carries them.
uint8_t port_event_status(uint32_t status);
uint32_t port_event_speed_mbps(uint32_t code);

}    // namespace rareva
