// Register map of the management switch's block.
#pragma once

#include <cstdint>

namespace sdk::mes {

// SerDes space: lane n's reset (bit 0 set: in reset) and status.
constexpr uint32_t SERDES_RESET_BASE = 16;
constexpr uint32_t SERDES_STATUS_BASE = 64;
constexpr uint32_t SERDES_RESET_BIT = 1u << 0;
// A lane is up when bits 5 to 20 of its status read this.
constexpr uint32_t SERDES_LANE_UP_SHIFT = 5;
constexpr uint32_t SERDES_LANE_UP_MASK = 0xffff;
constexpr uint32_t SERDES_LANE_UP = 0x80b;

constexpr uint32_t
serdes_reset (uint32_t lane)
{
    return SERDES_RESET_BASE + 4 * lane;
}

constexpr uint32_t
serdes_status (uint32_t lane)
{
    return SERDES_STATUS_BASE + 4 * lane;
}

// MES space: each port's registers from its base.
constexpr uint32_t MES_PORT_BASE_FIRST = 7;
constexpr uint32_t MES_PORT_STATUS = 0x18;
constexpr uint32_t MES_PORT_MODE = 0x1c;
constexpr uint32_t MES_PORT_CLEAR_CNTRS = 0x3c;
constexpr uint32_t MES_PORT_CONTROL = 0x68;
constexpr uint32_t MES_PORT_ENABLE = 1u << 0;

constexpr uint32_t
mes_port_base (uint32_t port)
{
    return (port + MES_PORT_BASE_FIRST) << 8;
}

// The other spaces' registers that bring-up changes.
constexpr uint32_t MAC0_CSR_CTRL = 4;
constexpr uint32_t MAC0_CSR_RESETS = 0x7;
constexpr uint32_t NCSI_HW_ARB_CTRL = 4;
constexpr uint32_t NCSI_HW_ARB_RESETS = 0xf;
constexpr uint32_t NCSI_HW_ARB_RUN = 0xa0000;
constexpr uint32_t SWI_CSR_CTRL = 4;
constexpr uint32_t SWI_CSR_RESET = 1u << 3;
constexpr uint32_t MAC0_CFG_408 = 0x408;
constexpr uint32_t MAC0_CFG_408_BITS = 0x60000000;
constexpr uint32_t MAC0_CFG_404 = 0x404;
constexpr uint32_t MAC0_CFG_404_BITS = 0x62000000;

// The BMC port's controller status, link in bit 25.
constexpr uint32_t PC_STATUS = 64;
constexpr uint32_t PC_LINK_BIT = 25;

// The copper PHY of port 2 (MDIO address 0; register 22 selects the page).
constexpr uint8_t PHY_ADDR = 0;
constexpr uint8_t PHY_PAGE = 22;
constexpr uint16_t PHY_PAGE_COPPER = 0;
constexpr uint8_t PHY_COPPER_STATUS = 17;
constexpr uint32_t PHY_COPPER_LINK_BIT = 10;
constexpr uint16_t PHY_PAGE_MAC = 3;
constexpr uint8_t PHY_MAC_CTRL1 = 16;
constexpr uint16_t PHY_MAC_CTRL1_OOB = 0x888;
constexpr uint16_t PHY_MAC_CTRL1_NO_OOB = 0x1040;
constexpr uint8_t PHY_MAC_CTRL2 = 17;
constexpr uint16_t PHY_MAC_CTRL2_VALUE = 0x44c5;
constexpr uint16_t PHY_PAGE_GENERAL = 18;
constexpr uint8_t PHY_GENERAL_CTRL = 20;
constexpr uint16_t PHY_GENERAL_KEEP = 0x7ff8;
constexpr uint16_t PHY_GENERAL_MODE = 0x1;
constexpr uint16_t PHY_GENERAL_RESET = 0x8000;

// The CPLD register whose bit 7 says that port 3 is wired.
constexpr uint32_t CPLD_REG_PORT3 = 10;
constexpr int CPLD_PORT3_BIT = 0x80;

}    // namespace sdk::mes
