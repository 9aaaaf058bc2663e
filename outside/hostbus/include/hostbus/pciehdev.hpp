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

// What lies behind a stretch of a BAR: card memory byte for byte, or
// doorbell pages, one 4 KiB page per LIF from `lif` on. In a doorbell page
// the host writes the doorbell of queue type t with update code u at
// offset u << 6 | t << 3; it reaches the chip's doorbell address
// cardpa + n * lif_step + u * upd_step + t * 8 for the page's LIF lif + n.
// An interrupt-control region holds one 32-byte block per interrupt from
// interrupt `lif` on (irq/intr_block.hpp): the interrupt block serves each
// host access to it, so that an unmask or returned credits take effect;
// bytes 0-15 of a block are the interrupt's driver configuration at cardpa
// + 16 n, bytes 16-31 read 0 and drop writes.
// A notify region also hands each host write to the device's owner
// (pciesvc_notify_intr).
enum pciehbar_region_e : uint8_t {
    PCIEHBAR_REGION_MEM = 1,
    PCIEHBAR_REGION_DB = 2,
    PCIEHBAR_REGION_INTR = 3,
};
constexpr int PCIEHBAR_NREGIONS = 3;
constexpr uint64_t PCIEHBAR_DB_PAGE = 4096;

struct pciehbar_region_t {
    uint8_t kind;          // pciehbar_region_e; 0: the slot is unused
    uint8_t notify;
    uint8_t rsvd[2];
    uint32_t lif;          // doorbells: the first LIF; interrupt control: the first interrupt
    uint64_t offset;       // within the BAR
    uint64_t size;
    uint64_t cardpa;
    uint32_t lif_step;     // doorbells
    uint32_t upd_step;
};

// A BAR and its resource table: what lies behind which part of it (a
// host access anywhere else is unsupported).
struct pciehbar_t {
    uint8_t type;
    uint8_t cfgidx;        // its first BAR register, 0-5
    uint8_t rsvd[6];
    uint64_t size;         // a power of two
    pciehbar_region_t regions[PCIEHBAR_NREGIONS];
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
// Empties the port's tree (before devices are added to it again) and takes
// the port's functions and their match entries out of the hardware state
// region; other ports' functions keep theirs.
int pciehdev_initialize(int port);
// Numbers the port's functions and loads them, with their configuration
// match entries, into the hardware state region: all of them, or none
// when the device table or the match table runs out (negative).
int pciehdev_finalize(int port);

// The reset types of a reset event, as the manager's clients name them.
constexpr uint32_t PCIEHDEV_RSTTYPE_NONE = 0;
constexpr uint32_t PCIEHDEV_RSTTYPE_BUS = 1;
constexpr uint32_t PCIEHDEV_RSTTYPE_FLR = 2;    // a function level reset
constexpr uint32_t PCIEHDEV_RSTTYPE_VF = 3;

// The one handler of device events (replacing any before; null: none).
typedef void (*pciehdev_evhandler_t)(const pciehdev_eventdata_s *evd);
int pciehdev_register_event_handler(pciehdev_evhandler_t handler);
// For the core: hands an event to the handler.
void pciehdev_raise_event(const pciehdev_eventdata_s *evd);

// A record of the kernel driver (128 bytes): the device event it carries
// goes to the handler. Negative for an unknown event type or port.
struct pciehdev_kevent_s {
    pciehdev_eventdata_s evd;
    uint8_t rsvd[128 - sizeof(pciehdev_eventdata_s)];
};
static_assert(sizeof(pciehdev_kevent_s) == 128);
int pciehdev_event(const pciehdev_kevent_s *record);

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
