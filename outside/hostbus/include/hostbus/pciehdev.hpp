// The device tree: the emulated functions of each port, built by the
// device models (hostbus/pciehdevice.hpp), added to their port's tree and
// loaded into the hardware state region by finalize. Results are 0 or
// negative; ports are 0-7. Calls are logged through callrecord.
#pragma once

#include <cstdint>

#include "hostbus/pciehcfg.hpp"
#include "hostbus/pciemgr_msg.hpp"
#include "hostbus/pciemgr_params.hpp"

constexpr int PCIEHDEV_NPORTS = 8;
constexpr int PCIEHDEV_NBARS = 6;
constexpr uint32_t PCIEHDEV_NAME_LEN = 32;

enum pciehbar_type_e : uint8_t {
    PCIEHBAR_NONE = 0,
    PCIEHBAR_MEM64 = 1,    // a 64-bit memory BAR, in two BAR registers
};

// A BAR and the card memory behind its first mapsz bytes (none for
// doorbell pages).
struct pciehbar_t {
    uint8_t type;
    uint8_t cfgidx;        // its first BAR register, 0-5
    uint8_t rsvd[6];
    uint64_t size;         // a power of two
    uint64_t cardpa;
    uint64_t mapsz;
};

struct pciehdev_t {
    char name[PCIEHDEV_NAME_LEN];
    uint8_t port;
    uint8_t devtype;       // the resource record's device type
    uint8_t pf;            // a physical function
    uint8_t vfidx;         // a VF's number among its PF's
    uint16_t totalvfs;
    uint16_t bdf;          // bus << 8 | device << 3 | function, set by finalize
    uint32_t lifb;
    uint32_t lifc;
    uint32_t intrb;
    uint32_t intrc;
    pciehbar_t bars[PCIEHDEV_NBARS];
    pciehbar_t rom;
    pciehcfg_t cfg;
    pciehdev_t *parent;    // a VF's PF
    pciehdev_t *peer;      // the next function at the same level
    pciehdev_t *child;     // a PF's first VF
};

// Starts the tree with a copy of params and maps the hardware state region
// afresh; with null params attaches to the region another process made
// (negative when there is none).
int pciehdev_open(const pciemgr_params_t *params);
void pciehdev_close(void);
pciemgr_params_t *pciehdev_get_params(void);

// Adds a PF (with its VFs) to its port's tree, which takes it over:
// negative for a port out of range, a name the port has, or after the port
// was finalized.
int pciehdev_add(pciehdev_t *dev);
// Empties the port's tree (before devices are added to it again).
int pciehdev_initialize(int port);
// Numbers the port's functions and loads them, with their configuration
// match entries, into the hardware state region.
int pciehdev_finalize(int port);

// The one handler of device events (replacing any before; null: none).
typedef void (*pciehdev_evhandler_t)(const pciehdev_eventdata_s *evd);
int pciehdev_register_event_handler(pciehdev_evhandler_t handler);
// For the core: hands an event to the handler.
void pciehdev_raise_event(const pciehdev_eventdata_s *evd);

// Told that this start follows an upgrade, and that the upgrade is over;
// the stand-in logs both: 0.
int pciemgr_restart(void);
int pciemgr_upgrade_complete(void);
// "talvenor" 1, "ruzek" 2, "vallo" 3, anything else 0.
uint32_t pciemgr_vpd_format_from_str(const char *text);

pciehdev_t *pciehdev_get_root(int port);
pciehdev_t *pciehdev_get_parent(pciehdev_t *dev);
pciehdev_t *pciehdev_get_peer(pciehdev_t *dev);
pciehdev_t *pciehdev_get_child(pciehdev_t *dev);
pciehdev_t *pciehdev_get_by_name(const char *name);
const char *pciehdev_get_name(pciehdev_t *dev);
int pciehdev_get_port(pciehdev_t *dev);
uint16_t pciehdev_get_bdf(pciehdev_t *dev);
pciehcfg_t *pciehdev_get_cfg(pciehdev_t *dev);
