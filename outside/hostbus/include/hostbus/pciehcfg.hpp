// A function's configuration space: what the host reads, which bits its
// writes may change, and the values a reset brings back.
#pragma once

#include <cstdint>

constexpr uint16_t PCIEHCFG_SIZE = 4096;

struct pciehcfg_t {
    uint8_t cur[PCIEHCFG_SIZE];
    uint8_t msk[PCIEHCFG_SIZE];    // 1: the host may write the bit
    uint8_t rst[PCIEHCFG_SIZE];
    uint16_t size;                 // 256 (conventional) or 4096 (extended)
};

struct pciehcfgspace_t {
    uint8_t *cur;
    uint8_t *msk;
    uint16_t size;
};

void pciehcfg_get_cfgspace(pciehcfg_t *cfg, pciehcfgspace_t *out);

// A host access of 1, 2 or 4 bytes, naturally aligned, inside the space:
// 0, or negative for any other. Writes change only the writable bits.
int pciehcfg_read(const pciehcfg_t *cfg, uint16_t offset, uint8_t size, uint32_t *val);
int pciehcfg_write(pciehcfg_t *cfg, uint16_t offset, uint8_t size, uint32_t val);

// For the device models: sets a value and its writable bits, and makes it
// the reset value.
void pciehcfg_set(pciehcfg_t *cfg, uint16_t offset, uint8_t size, uint32_t val,
                  uint32_t writable = 0);

// Where the device models put what the core reads back.
constexpr uint16_t PCIEHCFG_COMMAND = 0x04;
constexpr uint16_t PCIEHCFG_BAR0 = 0x10;
constexpr uint16_t PCIEHCFG_CMD_MEM = 0x2;
constexpr uint16_t PCIEHCFG_PCIE_CAP = 0x40;
constexpr uint16_t PCIEHCFG_DEVCTL = PCIEHCFG_PCIE_CAP + 0x08;
constexpr uint16_t PCIEHCFG_DEVCTL_FLR = 0x8000;    // initiate a function level reset
// The Ethernet functions' VPD capability (id 3): the host writes a byte
// address of the VPD image with the flag clear, the function loads the
// dword there into the data register and sets the flag.
constexpr uint16_t PCIEHCFG_VPD_CAP = 0x80;
constexpr uint8_t PCIEHCFG_VPD_CAP_ID = 0x03;
constexpr uint16_t PCIEHCFG_VPD_ADDR = PCIEHCFG_VPD_CAP + 0x02;
constexpr uint16_t PCIEHCFG_VPD_DATA = PCIEHCFG_VPD_CAP + 0x04;
constexpr uint16_t PCIEHCFG_VPD_FLAG = 0x8000;
constexpr uint16_t PCIEHCFG_SRIOV_CAP = 0x100;
constexpr uint16_t PCIEHCFG_SRIOV_CTRL = PCIEHCFG_SRIOV_CAP + 0x08;    // bit 0 VF enable, 3 VF memory
constexpr uint16_t PCIEHCFG_SRIOV_NUMVFS = PCIEHCFG_SRIOV_CAP + 0x10;
constexpr uint16_t PCIEHCFG_SRIOV_VFOFFSET = PCIEHCFG_SRIOV_CAP + 0x14;
constexpr uint16_t PCIEHCFG_SRIOV_VFSTRIDE = PCIEHCFG_SRIOV_CAP + 0x16;
constexpr uint16_t PCIEHCFG_SRIOV_VFBAR0 = PCIEHCFG_SRIOV_CAP + 0x24;
