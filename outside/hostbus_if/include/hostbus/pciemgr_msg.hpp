// The messages between the PCIe manager and its clients, over a UNIX
// stream socket in the card's run directory. Each is a 24-byte header and
// its payload, little endian. The server writes the header's sender field
// itself on every message it reads, so that a client cannot speak for
// another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "hostbus/pciehdevice_resources.hpp"
#include "sdk/card_root.hpp"

enum pciemgr_msgtype_e : uint16_t {
    PMMSG_OPEN = 0,          // name[32], u32 receiver flag
    PMMSG_INITIALIZE = 1,    // u32 host port
    PMMSG_DEVRES_ADD = 2,    // u32 (unused), the 424-byte resource record
    PMMSG_FINALIZE = 3,      // u32 host port
    PMMSG_EVENT = 4,         // u32 (unused), a 56-byte device event
    PMMSG_POWERMODE = 5,     // u32 mode: 0 low power, else full power
};

struct pciemgr_msghdr_s {
    uint16_t msgtype;
    uint16_t msglen;     // payload bytes after the header
    uint32_t rsvd;
    uint64_t sender;     // the server's number for the connection it came on
    uint64_t rsvd2;
};
static_assert(sizeof(pciemgr_msghdr_s) == 24);

struct pciemgr_msg_t {
    pciemgr_msghdr_s hdr;
    uint8_t data[];      // msglen bytes
};

constexpr size_t PMMSG_NAME_LEN = 32;
constexpr size_t PMMSG_DEVRES_LEN = 4 + sizeof(pciehdevice_resources_s);

// Device events, as the device models raise them and receivers get them.
enum pciehdev_event_e : uint32_t {
    PCIEHDEV_EV_MEMRD_NOTIFY = 0,
    PCIEHDEV_EV_MEMWR_NOTIFY = 1,
    PCIEHDEV_EV_HOSTUP = 2,
    PCIEHDEV_EV_HOSTDN = 3,
    PCIEHDEV_EV_SRIOV_NUMVFS = 4,
    PCIEHDEV_EV_RESET = 5,
    PCIEHDEV_EV_MGMTCHG = 6,    // the server configures its management interface
};

struct pciehdev_eventdata_s {
    uint32_t evtype;
    uint8_t port;
    uint8_t baridx;      // memrd, memwr
    uint16_t numvfs;     // sriov_numvfs
    uint32_t lif;        // memrd, memwr, sriov_numvfs
    uint32_t size;       // memrd, memwr; the reset type for reset
    uint64_t baraddr;    // memrd, memwr, with what follows
    uint64_t baroffset;
    uint64_t localpa;
    uint64_t data;
    uint32_t lifb;       // reset
    uint32_t lifc;
};
static_assert(sizeof(pciehdev_eventdata_s) == 56);
constexpr size_t PMMSG_EVENT_LEN = 4 + sizeof(pciehdev_eventdata_s);

// Where the manager listens.
inline std::string
pciemgr_socket_path (void)
{
    return sdk::card_path("/tlvr/run/pciemgr.sock");
}
