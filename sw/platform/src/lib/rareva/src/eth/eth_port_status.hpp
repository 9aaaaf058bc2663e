// The device's port status block, kept in the layout the host reads
// (vorta_port_status), from the uplink's events and from the device API's
// port_status_s records.
#pragma once

#include "rareva/vorta_if.hpp"
#include "sdk/platform/devapi/port_info.hpp"

// A link event: port id, speed, status and FEC type; an up to down
// transition counts one link down.
void port_status_apply_link(vorta_port_status *block, const sdk::platform::port_status_s &ev);

// A transceiver event: port id, speed, status and the transceiver bytes.
void port_status_apply_xcvr(vorta_port_status *block, const sdk::platform::port_status_s &ev);

// A fresh reading of the port: everything it holds, the FEC type moved to
// its place, the link-down count kept.
void port_status_apply_refresh(vorta_port_status *block, const sdk::platform::port_status_s &st);
