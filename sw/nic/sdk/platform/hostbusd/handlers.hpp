// What the server does with its clients' messages and the core library's
// device events.
#pragma once

#include "hostbus/pciemgr_msg.hpp"

// The message server's request handler: handles msg by type, frees it.
void hostbusd_request(pciemgr_msg_t *msg);
// The device tree's event handler: type 6 here, the others to receivers.
void hostbusd_device_event(const pciehdev_eventdata_s *evd);
