// What the libraries above the skeleton hand it at the agent's start: the
// entries of the api thread and the hardware timers' work (the pipeline
// API's), of the device manager's thread "rareva" and of the PCIe manager's
// thread "pciemgr". The agent's main registers one record before it starts
// the pipeline API, whose start spawns the threads and schedules the
// timers. A process that registers none (a library's test) spawns none of
// these threads, and its timers find no work to do.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace core {

struct api_thread_entries_s {
    // The api thread: it serves the API core's messages on its loop. A
    // message to it is the sender's and stays so.
    void (*init)(void *ctxt) = nullptr;
    void (*exit)(void *ctxt) = nullptr;
    void (*event)(void *msg, void *ctxt) = nullptr;
    // The timers' work: transceiver diagnostics, the ports' periodic reading
    // and the interfaces' packet-rate tracking.
    void (*xcvr_dom_update)(void) = nullptr;
    void (*port_periodic_get)(void) = nullptr;
    void (*if_pps_tracking)(void *timer, uint32_t timer_id, void *ctxt) = nullptr;
};

// The device manager's event thread, suspended and resumed with the others.
struct rareva_entries_s {
    void (*init)(void *ctxt) = nullptr;
    void (*exit)(void *ctxt) = nullptr;
    void (*event)(void *msg, void *ctxt) = nullptr;
    sdk::sdk_ret_t (*suspend)(void *ctxt) = nullptr;
    sdk::sdk_ret_t (*resume)(void *ctxt) = nullptr;
};

struct pciemgr_entries_s {
    void *(*thread_start)(void *ctxt) = nullptr;
    // Returns once the PCIe manager has started.
    void (*wait_for_startup)(void) = nullptr;
};

// A part whose first entry is null is absent: its thread is not spawned.
struct service_entries_s {
    api_thread_entries_s api = {};
    rareva_entries_s rareva = {};
    pciemgr_entries_s pciemgr = {};
};

// Keeps a copy; a later registration replaces it.
void service_entries_register(const service_entries_s &entries);
// What was registered; all null before.
const service_entries_s &service_entries(void);

}    // namespace core
