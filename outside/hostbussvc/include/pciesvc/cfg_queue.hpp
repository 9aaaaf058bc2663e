// The host's configuration accesses to a port, queued in the file
// "/var/run/pciesvc_cfgq" below the card root so that a host side in
// another process posts them and the card's service answers them.
//
// The service answers an access to the port's bridge (device 0, function 0
// on the bridge's primary bus) from its configuration space, an access to
// an emulated function through the match table's configuration entries
// (hostbus/pciehw.hpp), and every other address with an unsupported
// request (a read of it gives all ones). While the port's
// configuration retry is on (until pcieport_crs_off) every access is
// answered with a retry, as the hardware does before the card is ready.
#pragma once

#include <cstdint>

namespace pciesvc {

constexpr uint32_t CFGQ_DEPTH = 64;

enum cfg_status_t : int32_t {
    CFG_SUCCESS = 0,
    CFG_UNSUPPORTED = 1,    // no function there, or a bad access
    CFG_RETRY = 2,          // configuration retry: ask again later
};

struct cfg_access_s {
    uint16_t bdf;       // bus << 8 | device << 3 | function
    uint16_t offset;
    uint8_t size;       // 1, 2 or 4, aligned to itself
    uint8_t write;
    uint32_t data;      // written, or read back
};

// Posts an access; its slot, or negative when the port is bad or its
// queue is full.
int host_cfg_post(int port, const cfg_access_s &access);
// 1 while the slot's access waits; 0 once answered (the slot is then
// free again), with the data read and the status; negative for a bad slot.
int host_cfg_result(int port, int slot, uint32_t *data, cfg_status_t *status);
// Gives up a waiting access (the host's completion timeout): 0 when the
// service had not taken it, 1 when it was answered meanwhile (its answer
// is dropped); either way the slot is free again. Negative for a bad slot,
// or when the service took the access and never finished answering it.
int host_cfg_cancel(int port, int slot);

}    // namespace pciesvc
