// What the link manager tells the card when a port changes: the port event
// (29) when its link goes up or down, the transceiver event (21) when its
// transceiver changes. The port's number stands where the listeners read
// the interface index: it is what the device manager keys its uplinks by.
#pragma once

#include "linkmgr/linkmgr.hpp"

namespace sdk::linkmgr {

void port_event_broadcast(const port_args_s &args);
void xcvr_event_broadcast(uint32_t port_num, const xcvr_s &xcvr);

}    // namespace sdk::linkmgr
