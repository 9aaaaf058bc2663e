// Test controls of the simulated switch block: register words and PHY
// registers set and read behind the accessors' backs. Every accessor call
// is logged through callrecord, by its function name, with the offset (and
// value written) as "0x<offset>[ 0x<value>]", or for the PHY
// "reg=<n> page=<n>[ 0x<value>]"; a failure injected there returns its
// result and touches nothing. The block is the process's own.
#pragma once

#include <cstdint>

namespace palsim {

enum class ps48_space_e {
    SERDES,
    MAC0_CSR,
    MAC0,
    NCSI_HW_ARB,
    SWI_CSR,
    MES,
    PC,
};

// Each space spans this many bytes; an offset beyond, or not a multiple of
// 4, is refused with -1.
constexpr uint32_t PS48_SPACE_BYTES = 0x1000;
constexpr uint8_t PHY_PAGE_REG = 22;
constexpr uint16_t PHY_PAGES = 256;

void ps48_set(ps48_space_e space, uint32_t offset, uint32_t value);
uint32_t ps48_get(ps48_space_e space, uint32_t offset);
void phy_set(uint16_t page, uint8_t reg, uint16_t value);
uint16_t phy_get(uint16_t page, uint8_t reg);
// Every word and PHY register back to 0, page 0 selected.
void mes_block_clear(void);

}    // namespace palsim
