// The switch's bring-up.
#include <chrono>
#include <thread>

#include "mes_access.hpp"
#include "mes_regs.hpp"
#include "mes_sw_status.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/runenv/runenv.hpp"
#include "sdk/platform/mes/mes.hpp"
#include "sdk/trace.hpp"

namespace sdk::mes {

namespace {

// What the block needs to settle after a reset change.
void
settle (int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Takes a SerDes lane out of reset and, once it has settled, enables the
// switch port on it (lane n carries port n + 1).
int
lane_up (uint32_t lane)
{
    int ret = reg_modify(SERDES, serdes_reset(lane), 0, SERDES_RESET_BIT);
    settle(200);
    return ret | reg_modify(MES, mes_port_base(lane + 1) + MES_PORT_CONTROL, MES_PORT_ENABLE, 0);
}

}    // namespace

int
mes_switch_init (sdk::iswitch::iswitch_cfg_s_ *)
{
    int ret = 0;
    for (uint32_t lane = 0; lane < MES_NUM_PORTS - 1; lane++) {
        ret |= reg_modify(SERDES, serdes_reset(lane), SERDES_RESET_BIT, 0);
    }
    ret |= reg_modify(MAC0_CSR, MAC0_CSR_CTRL, MAC0_CSR_RESETS, 0);
    ret |= reg_modify(NCSI_HW_ARB, NCSI_HW_ARB_CTRL, NCSI_HW_ARB_RESETS, 0);
    settle(100);

    // A pulse of the switch's own reset.
    ret |= reg_modify(SWI_CSR, SWI_CSR_CTRL, SWI_CSR_RESET, 0);
    settle(100);
    ret |= reg_modify(SWI_CSR, SWI_CSR_CTRL, 0, SWI_CSR_RESET);

    for (uint32_t port = 0; port < MES_NUM_PORTS; port++) {
        ret |= reg_modify(MES, mes_port_base(port) + MES_PORT_CONTROL, 0, MES_PORT_ENABLE);
    }
    ret |= reg_modify(MAC0_CSR, MAC0_CSR_CTRL, MAC0_CSR_RESETS, 0);
    settle(100);
    ret |= reg_modify(MAC0_CSR, MAC0_CSR_CTRL, 0, MAC0_CSR_RESETS);

    ret |= reg_modify(MAC0, MAC0_CFG_408, MAC0_CFG_408_BITS, 0);
    ret |= reg_modify(MAC0, MAC0_CFG_404, MAC0_CFG_404_BITS, 0);
    ret |= reg_modify(NCSI_HW_ARB, NCSI_HW_ARB_CTRL, NCSI_HW_ARB_RUN, NCSI_HW_ARB_RESETS);

    // The BMC port, then lane 0's port.
    ret |= reg_modify(MES, mes_port_base(0) + MES_PORT_CONTROL, MES_PORT_ENABLE, 0);
    ret |= lane_up(0);
    uint32_t lane0 = 0;
    ret |= SERDES.read(serdes_status(0), &lane0);
    SDK_TRACE_DEBUG("Serdes 0 Status is 0x%x, should be 0x210175. Check later.", lane0);

    bool oob = sdk::lib::runenv::is_feature_enabled(sdk::lib::FEATURE_OOB_MGMT) ==
               sdk::lib::FEATURE_ENABLED;
    ret |= phy_write(PHY_PAGE_MAC, PHY_MAC_CTRL1, oob ? PHY_MAC_CTRL1_OOB : PHY_MAC_CTRL1_NO_OOB);
    ret |= phy_write(PHY_PAGE_MAC, PHY_MAC_CTRL2, PHY_MAC_CTRL2_VALUE);
    uint16_t general = 0;
    ret |= phy_read(PHY_PAGE_GENERAL, PHY_GENERAL_CTRL, &general);
    general &= PHY_GENERAL_KEEP;
    ret |= phy_write(PHY_PAGE_GENERAL, PHY_GENERAL_CTRL, general | PHY_GENERAL_MODE);
    ret |= phy_write(PHY_PAGE_GENERAL, PHY_GENERAL_CTRL,
                     general | PHY_GENERAL_RESET | PHY_GENERAL_MODE);

    // Out-of-band management takes port 2's lane for itself.
    if (!oob) {
        ret |= lane_up(1);
    }
    int cpld = sdk::lib::cpld_reg_rd(CPLD_REG_PORT3);
    if (cpld >= 0 && (cpld & CPLD_PORT3_BIT)) {
        ret |= lane_up(2);
    }
    sw_status_set_all(sdk::types::PORT_OPER_STATUS_DOWN);
    return ret;
}

}    // namespace sdk::mes
