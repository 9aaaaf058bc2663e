// Register access helpers of the management switch.
#pragma once

#include <cstdint>

namespace sdk::mes {

using reg_read_t = int (*)(uint32_t offset, uint32_t *data);
using reg_write_t = int (*)(uint32_t offset, uint32_t data);

// One register space of the block.
struct reg_space_s {
    reg_read_t read;
    reg_write_t write;
};

extern const reg_space_s SERDES;
extern const reg_space_s MAC0_CSR;
extern const reg_space_s MAC0;
extern const reg_space_s NCSI_HW_ARB;
extern const reg_space_s SWI_CSR;
extern const reg_space_s MES;

// Reads, sets then clears the given bits, writes back; the OR of the two
// results. A failed read still writes, from a word of 0.
int reg_modify(const reg_space_s &space, uint32_t offset, uint32_t set, uint32_t clear);

// Selects the PHY page, then reads or writes the register; the OR of the
// results.
int phy_read(uint16_t page, uint8_t reg, uint16_t *data);
int phy_write(uint16_t page, uint8_t reg, uint16_t data);

}    // namespace sdk::mes
