// The hardware state region: what finalize loaded for the host to see,
// shared by every process of the card through the file
// "/tlvr/run/pciemgr_data" below the card root.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "hostbus/pciehdev.hpp"
#include "hostbus/pmt.hpp"

constexpr size_t PCIEHW_SHMEM_SIZE = 9708608;
constexpr uint32_t PCIEHW_NDEVS = 700;
constexpr uint32_t PCIEHW_MAGIC = 0x50434965;

// A function as the hardware serves it.
struct pciehwdev_t {
    char name[PCIEHDEV_NAME_LEN];
    uint8_t port;
    uint8_t pf;
    uint8_t vfidx;                        // a VF's number among its PF's
    uint8_t devtype;                      // the resource record's device type
    uint16_t bdf;
    uint16_t vendorid;
    uint16_t deviceid;
    uint32_t lifb;
    uint32_t lifc;
    uint32_t intrb;
    uint32_t intrc;
    int32_t parent;                       // a VF's PF in the table, else -1
    int16_t cfgpmt;                       // its configuration entry
    int16_t barpmt[PCIEHDEV_NBARS];       // its enabled BARs' entries, else -1
    pciehbar_t bars[PCIEHDEV_NBARS];
    pciehbar_t rom;
    pciehcfg_t cfg;
};

// A port's counters of what the host did and what the card's services
// saw, 512 bytes; the system monitor counts its health logs at byte 320.
struct pciehw_port_stats_t {
    uint64_t cfgrd;           // configuration reads answered
    uint64_t cfgwr;
    uint64_t cfg_ur;          // configuration accesses nothing answered
    uint64_t memrd;           // BAR reads and writes that reached the card
    uint64_t memwr;
    uint64_t mem_ur;          // BAR accesses nothing answered
    uint64_t notify;          // writes to notify regions, queued
    uint64_t notify_drop;     // and those the full queue dropped
    uint64_t sriov_numvfs;    // VF enable changes
    uint64_t flr;             // function level resets
    uint64_t rsvd0[30];
    uint64_t healthlog;       // 320
    uint64_t rsvd1[23];
};
static_assert(sizeof(pciehw_port_stats_t) == 512);
static_assert(offsetof(pciehw_port_stats_t, healthlog) == 320);

// The host's writes to notify regions, per port, queued by the host side
// (one writer) for the card's service (one reader): memwr events.
constexpr uint32_t PCIEHW_NOTIFYQ_DEPTH = 64;
struct pciehw_notifyq_t {
    uint32_t head;    // next to write, written by the host only
    uint32_t tail;    // next to take, written by the service only
    pciehdev_eventdata_s rec[PCIEHW_NOTIFYQ_DEPTH];
};

// The last host memory transactions of each port, a ring of 16 as the
// chip's AXI master keeps them; the index of the next entry to be written
// is kept, in bits 1-4, in the port's ring position register in the card's
// register file.
constexpr uint32_t PCIEHW_AXIMST_ENTRIES = 16;
constexpr uint64_t PCIEHW_AXIMST_POS_REG = 0x200C43C0;    // + 4 per port
struct pciehw_aximst_t {
    uint8_t valid;
    uint8_t write;
    uint8_t size;
    uint8_t status;      // 0 completed, 1 unsupported request
    uint8_t notify;      // handed to the service too
    uint8_t rsvd;
    uint16_t bdf;        // the function whose BAR it reached
    uint64_t addr;       // the host's address
    uint64_t cardpa;
    uint64_t data;
};

// Each port's two interrupts to the card's device service, as the chip
// raises them: the notify interrupt when a host write joins the port's
// notify queue, the indirect interrupt when a host configuration access
// waits in its queue. The service programs an MSI address and data into
// the port's registers in the card's register file (address 0: the
// interrupt is off and the service polls).
enum pciehw_intr_t { PCIEHW_INTR_NOTIFY = 0, PCIEHW_INTR_INDIRECT = 1 };
// + 32 per port, + 16 per interrupt: the MSI address (u64), then its data (u32).
constexpr uint64_t PCIEHW_INTR_REG = 0x200C4800;
// 0, or negative for a port out of range or no card.
int pciehw_intr_program(int port, pciehw_intr_t intr, uint64_t msgaddr, uint32_t msgdata);
// Fires the interrupt when it is on: 1 when fired, 0 when off or nobody
// holds the MSI any more, negative for a port out of range or no card.
int pciehw_intr_raise(int port, pciehw_intr_t intr);

// The functions' Vital Product Data, built from the params' texts.
constexpr uint32_t PCIEHW_VPD_SIZE = 1024;

struct pciehw_shmem_t {
    uint32_t magic;
    uint32_t ndevs;
    pciemgr_params_t params;
    uint32_t vpdlen;
    uint8_t vpd[PCIEHW_VPD_SIZE];
    uint8_t secbus[PCIEHDEV_NPORTS];      // each port's functions start on this bus
    pciehw_port_stats_t stats[PCIEHDEV_NPORTS];
    pciehw_notifyq_t notifyq[PCIEHDEV_NPORTS];
    pciehw_aximst_t aximst[PCIEHDEV_NPORTS][PCIEHW_AXIMST_ENTRIES];
    uint32_t aximst_next[PCIEHDEV_NPORTS];
    pmt_t pmt[PMT_COUNT];
    pciehwdev_t devs[PCIEHW_NDEVS];
    // Moved on by every change to the match table or the device table
    // (pciehw_tables_changed), from a random start in a new region: what a
    // process decoded from the tables holds while it stays.
    uint64_t tables_gen;
};
static_assert(sizeof(pciehw_shmem_t) <= PCIEHW_SHMEM_SIZE);

// The region, or null before pciehdev_open.
pciehw_shmem_t *pciehw_get_shmem(void);

// Tells every process that the match table or the device table changed;
// whoever edits either calls it once the edit is done. A reader that sees
// the generation moved sees the edit.
inline void
pciehw_tables_changed (pciehw_shmem_t *shmem)
{
    std::atomic_ref<uint64_t>(shmem->tables_gen).fetch_add(1, std::memory_order_release);
}

inline uint64_t
pciehw_tables_gen (pciehw_shmem_t *shmem)
{
    return std::atomic_ref<uint64_t>(shmem->tables_gen).load(std::memory_order_acquire);
}
pciemgr_params_t *pciehw_get_params(void);
// The function with those ids on the port, or null.
pciehwdev_t *pciehwdev_get_by_id(int port, uint16_t vendorid, uint16_t deviceid);
pciehwdev_t *pciehwdev_get_by_name(const char *name);
uint16_t pciehwdev_get_hostbdf(const pciehwdev_t *dev);

// A host configuration access to the function that the entry at bdf
// answers: 0, or negative (unsupported request). A write that moves a BAR
// or changes memory decoding updates the function's BAR entries. The
// device event handler hears of a change of the VFs a PF enables, of a
// function level reset (after which the function has its reset values),
// and of the host turning on a management function's memory decoding
// (the event that has the server configure its management interface).
int pciehw_cfgrd(int port, uint16_t bdf, uint16_t offset, uint8_t size, uint32_t *val);
int pciehw_cfgwr(int port, uint16_t bdf, uint16_t offset, uint8_t size, uint32_t val);
// The host's link came up or went down, or it numbered the port's bridge's
// secondary bus (the port's functions move to it): the handler registered
// with the device tree hears of the first two. 0, or negative for a port
// out of range.
int pciehw_event_hostup(int port, int gen, int width, uint16_t lnksta2, uint32_t phylsta);
int pciehw_event_hostdn(int port);
int pciehw_event_buschg(int port, uint8_t bus);

// Rebuilds the Vital Product Data from the params of the region (after
// they changed): the identifier string, then the read-only keywords PN
// (part number), EC (change level), SN (serial number), V0 (firmware
// version), V1 (MAC address), V2 (manufacturing date) and V3 (the VPD
// format number), those with a text, then RV with the checksum and
// vpd_rsrv reserved bytes, and the end tag; the product assembly's texts
// serve each format. 0, or negative without the region or when the texts
// do not fit.
int pciehw_vpd_update(void);
// The VPD bytes, up to len: how many there are (negative: no region).
int pciehw_vpd_read(uint8_t *buf, size_t len);

// The show routines of the PCIe utility, on standard output, each given
// the command's words (word 0 its name) and parsing its own options:
// dev [-a: also VFs not enabled] [-d name]; bar [-v: resource tables]
// [-d name] [-b index]; cfg -d name [-c current, -m write mask, -r reset
// values; -x: 64 bytes, each -x more four times as many]; devintr [-d
// name]; hdrt (each LIF's doorbell page); prt [-r: raw] (every resource
// table); spmt (the match entries with the functions that own them); vpd
// [-d name]; pmt [-b: BAR entries, -c: configuration entries, -i: invalid
// ones too, -r: raw] [index]. pciehw_dbg takes the routine's name as word
// 1: "dev", "bar", "cfg", "devintr", "hdrt", "prt", "spmt", "vpd", "pmt"
// or "stats" [-a] [-c] [-p port]; it returns 0, or negative for another
// word.
void pciehw_dev_show(int argc, char *argv[]);
void pciehw_bar_show(int argc, char *argv[]);
void pciehw_cfg_show(int argc, char *argv[]);
void pciehw_devintr_show(int argc, char *argv[]);
void pciehw_hdrt_show(int argc, char *argv[]);
void pciehw_prt_show(int argc, char *argv[]);
void pciehw_spmt_show(int argc, char *argv[]);
void pciehw_vpd_show(int argc, char *argv[]);
void pciehw_pmt_show(int argc, char *argv[]);
// Runs one of the show routines above with its lines going into `stream`
// instead of standard output (on the calling thread only).
void pciehw_show_into(FILE *stream, void (*show)(int argc, char *argv[]), int argc,
                      char *argv[]);
int pciehw_dbg(int argc, char *argv[]);
// Entry `entry` (0-15) of the port's transaction ring; flags: bit 0 the
// transaction, bit 1 where it went (card address, notify), bit 2 raw
// bytes, bit 3 the elapsed microseconds given.
void pciehw_aximst_show(int port, int entry, int flags, uint64_t elapsed_us);

// The card address a host memory access at addr reaches, through the
// match table and the BAR's resource table: 0, or negative when no BAR
// claims it or nothing lies behind that part of it.
int pciehw_bar_xlate(int port, uint64_t addr, uint64_t *cardpa);
// A host memory access of 1, 2, 4 or 8 bytes, naturally aligned, at addr:
// into the card image at the address it reaches. A write to a notify
// region is also queued for the card's service. 0, or negative for an
// unsupported request (a read of it gives all ones).
int pciehw_memrd(int port, uint64_t addr, uint8_t size, uint64_t *data);
int pciehw_memwr(int port, uint64_t addr, uint8_t size, uint64_t data);
// Takes the port's oldest queued notify write: 1, 0 when there is none,
// negative for a bad port or without the region.
int pciehw_notify_take(int port, pciehdev_eventdata_s *evd);

// The port's counters (null for a bad port or without the region), shown
// (those that are not 0, or all of them) or all cleared.
pciehw_port_stats_t *pciehw_stats_get(int port);
void pciehw_stats_show(int port, int all);
void pciehw_stats_clear(int port, int all);
