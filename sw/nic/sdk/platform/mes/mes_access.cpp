/*
 * Gives the switch code one way to reach its registers. Each register space is a pair of read and
 * write functions from the platform layer, which lets reg_modify work on any of them; the PHY is
 * reached over MDIO by page and register instead.
 */
#include "mes_access.hpp"

#include "mes_regs.hpp"
#include "sdk/lib/pal/cpld_ps48.hpp"

namespace sdk::mes {

const reg_space_s SERDES = {sdk::lib::pal_cpld_ps48_read_serdes,
                            sdk::lib::pal_cpld_ps48_write_serdes};
const reg_space_s MAC0_CSR = {sdk::lib::pal_cpld_ps48_read_mac0_csr,
                              sdk::lib::pal_cpld_ps48_write_mac0_csr};
const reg_space_s MAC0 = {sdk::lib::pal_cpld_ps48_read_mac0, sdk::lib::pal_cpld_ps48_write_mac0};
const reg_space_s NCSI_HW_ARB = {sdk::lib::pal_cpld_ps48_read_ncsi_hw_arb,
                                 sdk::lib::pal_cpld_ps48_write_ncsi_hw_arb};
const reg_space_s SWI_CSR = {sdk::lib::pal_cpld_ps48_read_swi_csr,
                             sdk::lib::pal_cpld_ps48_write_swi_csr};
const reg_space_s MES = {sdk::lib::pal_cpld_ps48_read_mes, sdk::lib::pal_cpld_ps48_write_mes};

// Clears first and sets second, so a bit in both masks ends up set. For example 0x3f with set
// 0xa0000 and clear 0xf becomes 0xa0030.
int
reg_modify (const reg_space_s &space, uint32_t offset, uint32_t set, uint32_t clear)
{
    uint32_t value = 0;
    int ret = space.read(offset, &value);
    return ret | space.write(offset, (value & ~clear) | set);
}

// The page is selected anew on each access, so callers need not know which page the last one left.
int
phy_read (uint16_t page, uint8_t reg, uint16_t *data)
{
    int ret = sdk::lib::cpld_mdio_wr(PHY_PAGE, page, PHY_ADDR);
    return ret | sdk::lib::cpld_mdio_rd(reg, data, PHY_ADDR);
}

int
phy_write (uint16_t page, uint8_t reg, uint16_t data)
{
    int ret = sdk::lib::cpld_mdio_wr(PHY_PAGE, page, PHY_ADDR);
    return ret | sdk::lib::cpld_mdio_wr(reg, data, PHY_ADDR);
}

}    // namespace sdk::mes
