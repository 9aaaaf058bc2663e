// For tests: the PCIe manager's side of the event stream. An event sent
// here reaches every client that has an event handler, on that client's
// loop, as the manager sends each event to all its receivers.
#pragma once

#include <cstdint>

#include "hostbus/pciemgr.hpp"

namespace pciemgr_events {

enum kind_e { MEMRD, MEMWR, HOSTUP, HOSTDN, SRIOV_NUMVFS, RESET };

struct event_s {
    kind_e kind;
    int port;
    uint32_t lif;                   // memrd, memwr, sriov_numvfs
    pciesvc_memrw_notify_s info;    // memrd, memwr
    uint16_t numvfs;                // sriov_numvfs
    uint32_t rsttype;               // reset, with lifb and lifc
    uint32_t lifb;
    uint32_t lifc;
};

// Queues the event for every receiving client and wakes its loop; the
// number of clients it goes to.
int send(const event_s &event);

}    // namespace pciemgr_events
