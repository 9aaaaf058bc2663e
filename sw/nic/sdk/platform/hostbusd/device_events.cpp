/*
 * Handles a management change on the spot and sends other events on as messages, dropping them
 * when no message can be allocated.
 */
#include <cstring>

#include "handlers.hpp"
#include "hostbus/pciemgrs.hpp"
#include "hostbusd/drv.hpp"
#include "pcieport/portmap.hpp"

void
hostbusd_device_event (const pciehdev_eventdata_s *evd)
{
    if (evd->evtype == PCIEHDEV_EV_MGMTCHG) {
        config_int_mnic(evd->port);
        return;
    }
    pciemgr_msg_t *msg = nullptr;
    if (pciemgrs_msgalloc(&msg, PMMSG_EVENT_LEN) < 0) {
        return;
    }
    msg->hdr.msgtype = PMMSG_EVENT;
    pciehdev_eventdata_s event = *evd;
    // Changed in the copy, so the caller's event keeps its own port.
    event.port = static_cast<uint8_t>(portmap_hostport(evd->port));
    memcpy(msg->data + 4, &event, sizeof(event));
    pciemgrs_msgsend(msg);
    pciemgrs_msgfree(msg);
}
