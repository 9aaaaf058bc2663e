// The hardware state region: what finalize loaded for the host to see,
// shared by every process of the card through the file
// "/tlvr/run/pciemgr_data" below the card root.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hostbus/pciehdev.hpp"
#include "hostbus/pciehw_stats.hpp"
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
    uint8_t rsvd;
    uint16_t bdf;
    uint16_t vendorid;
    uint16_t deviceid;
    uint32_t lifb;
    uint32_t lifc;
    int32_t parent;                       // a VF's PF in the table, else -1
    int16_t cfgpmt;                       // its configuration entry
    int16_t barpmt[PCIEHDEV_NBARS];       // its enabled BARs' entries, else -1
    pciehbar_t bars[PCIEHDEV_NBARS];
    pciehbar_t rom;
    pciehcfg_t cfg;
};

struct pciehw_shmem_t {
    uint32_t magic;
    uint32_t ndevs;
    pciemgr_params_t params;
    uint8_t secbus[PCIEHDEV_NPORTS];      // each port's functions start on this bus
    pmt_t pmt[PMT_COUNT];
    pciehwdev_t devs[PCIEHW_NDEVS];
    pciehw_port_stats_t stats[PCIEHDEV_NPORTS];
};
static_assert(sizeof(pciehw_shmem_t) <= PCIEHW_SHMEM_SIZE);

// The region, or null before pciehdev_open.
pciehw_shmem_t *pciehw_get_shmem(void);
pciemgr_params_t *pciehw_get_params(void);
// The function with those ids on the port, or null.
pciehwdev_t *pciehwdev_get_by_id(int port, uint16_t vendorid, uint16_t deviceid);
pciehwdev_t *pciehwdev_get_by_name(const char *name);
uint16_t pciehwdev_get_hostbdf(const pciehwdev_t *dev);

// A host configuration access to the function that the entry at bdf
// answers: 0, or negative (unsupported request). A write that moves a BAR
// or changes memory decoding updates the function's BAR entries.
int pciehw_cfgrd(int port, uint16_t bdf, uint16_t offset, uint8_t size, uint32_t *val);
int pciehw_cfgwr(int port, uint16_t bdf, uint16_t offset, uint8_t size, uint32_t val);
// The host's link came up or went down, or it numbered the port's bridge's
// secondary bus (the port's functions move to it): the handler registered
// with the device tree hears of the first two. 0, or negative for a port
// out of range.
int pciehw_event_hostup(int port, int gen, int width, uint16_t lnksta2, uint32_t phylsta);
int pciehw_event_hostdn(int port);
int pciehw_event_buschg(int port, uint8_t bus);

// The device table and the BARs on standard output.
void pciehw_dev_show(int argc, char *argv[]);
void pciehw_bar_show(int argc, char *argv[]);

// The card address a host memory access at addr reaches, through the
// match table: 0, or negative when no BAR claims it or no card memory
// lies behind that part of it.
int pciehw_bar_xlate(int port, uint64_t addr, uint64_t *cardpa);
