// The management switch's programmable block behind the CPLD: register
// spaces of 32-bit words (reads with an offset and a word pointer, writes
// with an offset and a value; 0 on success) and the MDIO bus of the copper
// PHY (16-bit registers 0 to 31; register 22 selects the page that the
// others show).
#pragma once

#include <cstdint>

namespace sdk::lib {

int pal_cpld_ps48_read_serdes(uint32_t offset, uint32_t *data);
int pal_cpld_ps48_write_serdes(uint32_t offset, uint32_t data);
int pal_cpld_ps48_read_mac0_csr(uint32_t offset, uint32_t *data);
int pal_cpld_ps48_write_mac0_csr(uint32_t offset, uint32_t data);
int pal_cpld_ps48_read_mac0(uint32_t offset, uint32_t *data);
int pal_cpld_ps48_write_mac0(uint32_t offset, uint32_t data);
int pal_cpld_ps48_read_ncsi_hw_arb(uint32_t offset, uint32_t *data);
int pal_cpld_ps48_write_ncsi_hw_arb(uint32_t offset, uint32_t data);
int pal_cpld_ps48_read_swi_csr(uint32_t offset, uint32_t *data);
int pal_cpld_ps48_write_swi_csr(uint32_t offset, uint32_t data);
int pal_cpld_ps48_read_mes(uint32_t offset, uint32_t *data);
int pal_cpld_ps48_write_mes(uint32_t offset, uint32_t data);
// The BMC port's controller; read only.
int pal_cpld_ps48_read_pc(uint32_t offset, uint32_t *data);

// PHY address 0 is the only PHY on the bus.
int cpld_mdio_rd(uint8_t reg, uint16_t *data, uint8_t phy);
int cpld_mdio_wr(uint8_t reg, uint16_t data, uint8_t phy);

}    // namespace sdk::lib
