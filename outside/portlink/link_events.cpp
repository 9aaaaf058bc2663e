/*
 * Turns a port's arguments or its transceiver's state into a fixed-layout packed record and
 * broadcasts it under the matching event id. Both functions fill a zeroed record on the stack and
 * pass its address and size to the ipc layer. The id goes out twice, as the broadcast's own id and
 * as the record's first field.
 */
#include "link_events.hpp"

#include <cstddef>
#include <cstring>

#include "ipc/event_ids.hpp"
#include "ipc/ipc.hpp"

namespace sdk::linkmgr {

namespace {

// Little-endian records, the event id first.
struct __attribute__((packed)) port_event_s {
    uint32_t event_id;
    uint32_t rsvd;
    uint32_t ifindex;
    uint32_t status;
    uint32_t speed;
    uint32_t fec_type;
};
static_assert(offsetof(port_event_s, fec_type) == 20);

struct __attribute__((packed)) xcvr_event_s {
    uint32_t event_id;
    uint32_t rsvd0;
    uint32_t ifindex;
    uint32_t rsvd1;
    uint32_t state;
    uint32_t pid;
    uint32_t cable_type;
    uint8_t rsvd2[8];
    uint8_t sprom[256];
};
static_assert(offsetof(xcvr_event_s, sprom) == 36);

}    // namespace

void
port_event_broadcast (const port_args_s &args)
{
    port_event_s ev = {};
    ev.event_id = sdk::ipc::EVENT_ID_PORT_STATUS;
    ev.ifindex = args.port_num;
    // Anything but an up operational state is told as down.
    ev.status = args.oper_status == PORT_OPER_STATUS_UP ? LINK_EVENT_UP : LINK_EVENT_DOWN;
    ev.speed = args.port_speed;
    ev.fec_type = args.fec_type;
    sdk::ipc::broadcast(sdk::ipc::EVENT_ID_PORT_STATUS, &ev, sizeof(ev));
}

void
xcvr_event_broadcast (uint32_t port_num, const xcvr_s &xcvr)
{
    xcvr_event_s ev = {};
    ev.event_id = sdk::ipc::EVENT_ID_XCVR_STATUS;
    ev.ifindex = port_num;
    ev.state = xcvr.state;
    ev.pid = xcvr.pid;
    ev.cable_type = xcvr.cable_type;
    sdk::ipc::broadcast(sdk::ipc::EVENT_ID_XCVR_STATUS, &ev, sizeof(ev));
}

}    // namespace sdk::linkmgr
