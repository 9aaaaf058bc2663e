// Port status, counters and state of the switch.
#include <array>
#include <cstring>

#include "mes_access.hpp"
#include "mes_regs.hpp"
#include "mes_sw_status.hpp"
#include "sdk/lib/pal/cpld_ps48.hpp"
#include "sdk/platform/mes/mes.hpp"
#include "sdk/trace.hpp"

namespace sdk::mes {

using sdk::iswitch::iswitch_port_stats_s_;
using sdk::iswitch::iswitch_port_status_s_;

namespace {

// Negative, so it can't be mistaken for a port index; mes_set_port_state also returns it for an
// unsupported state.
constexpr int BAD_PORT = -1;

// A port's counter register and where its value goes in the record (the
// 64-bit fields take the 32-bit counter zero-extended).
struct counter_s {
    uint32_t reg;
    uint32_t offset;
    uint32_t width;
};

// Each row is register, byte offset in the record, width: {0x64, 0, 8} puts register 0x64 into the
// eight bytes at offset 0. The offsets are written out by hand, so a change to the record's layout
// must be repeated here.
constexpr std::array<counter_s, 16> counters = {{
    {0x44, 104, 4}, {0x48, 20, 4},  {0x4c, 28, 4},  {0x50, 24, 4},
    {0x54, 108, 4}, {0x58, 112, 4}, {0x5c, 44, 4},  {0x60, 36, 4},
    {0x64, 0, 8},   {0x70, 116, 4}, {0x74, 60, 4},  {0x78, 68, 4},
    {0x7c, 64, 4},  {0x80, 120, 4}, {0x84, 124, 4}, {0x88, 8, 8},
}};

// Kept in memory alone and indexed by port number; bring-up resets it through sw_status_set_all.
std::array<sdk::types::port_oper_status_t, MES_NUM_PORTS> sw_status = {};

// With 0x210175, the shift by 5 gives 0x1080b and the mask leaves 0x80b, so the lane is up. Bits
// outside 5 to 20 have no say.
bool
lane_is_up (uint32_t status)
{
    return ((status >> SERDES_LANE_UP_SHIFT) & SERDES_LANE_UP_MASK) == SERDES_LANE_UP;
}

// The link of a port on a SerDes lane.
int
serdes_link (uint8_t port, uint8_t *link_up)
{
    uint32_t status = 0;
    // Port 1 sits on lane 0, so port 0 must not get here: its lane number would wrap.
    int ret = SERDES.read(serdes_status(port - 1), &status);
    SDK_TRACE_DEBUG("Port %d serdes status register: 0x%x", port - 1, status);
    *link_up = lane_is_up(status);
    return ret;
}

// The port's mode register holds the mode plus one.
int
port_mode (uint8_t port, uint32_t *mode)
{
    // A register value of 3 means mode 2. A value of 0 wraps to 0xffffffff.
    uint32_t value = 0;
    int ret = MES.read(mes_port_base(port) + MES_PORT_MODE, &value);
    *mode = value - 1;
    return ret;
}

// The software status's port: bits 8 to 15 above the first port's base.
int
sw_status_index (uint32_t hw_port)
{
    // 0xa00 less 0x700 is 0x300, which gives index 3. 0x600 wraps below zero and gives 0xff, so
    // the range check turns it away as it does 0xb00.
    uint32_t idx = ((hw_port - mes_port_base(0)) >> 8) & 0xff;
    return idx < MES_NUM_PORTS ? static_cast<int>(idx) : BAD_PORT;
}

}    // namespace

void
sw_status_set_all (sdk::types::port_oper_status_t status)
{
    sw_status.fill(status);
}

int
mes_get_port_status (uint8_t port, iswitch_port_status_s_ *status)
{
    if (port >= MES_NUM_PORTS) {
        return BAD_PORT;
    }
    int ret = 0;
    status->reserved = 0;
    if (port == 0) {
        uint32_t pc = 0;
        ret |= sdk::lib::pal_cpld_ps48_read_pc(PC_STATUS, &pc);
        SDK_TRACE_DEBUG("BMC PC data: 0x%x", pc);
        status->link_up = (pc >> PC_LINK_BIT) & 1;
        // The BMC port's mode is fixed; its mode register is not read.
        status->mode = 1;
    } else if (port == 2) {
        // The copper PHY's link, and the lane behind it.
        uint16_t phy = 0;
        ret |= phy_read(PHY_PAGE_COPPER, PHY_COPPER_STATUS, &phy);
        SDK_TRACE_DEBUG("OOB PHY Link status register : 0x%x", phy);
        uint8_t lane_up = 0;
        ret |= serdes_link(port, &lane_up);
        status->link_up = ((phy >> PHY_COPPER_LINK_BIT) & 1) && lane_up;
        ret |= port_mode(port, &status->mode);
    } else {
        ret |= serdes_link(port, &status->link_up);
        ret |= port_mode(port, &status->mode);
    }
    uint32_t word = 0;
    ret |= MES.read(mes_port_base(port) + MES_PORT_STATUS, &word);
    // The flag is 1 when the port's status register reads 0, and 0 for any other value.
    status->flag = word == 0;
    return ret;
}

int
mes_get_hwport_status (uint32_t hw_port, iswitch_port_status_s_ *status)
{
    // 0x900 becomes 9 - 7 = 2. 0xb00 becomes 4 and 0x600 wraps to 255, both of which
    // mes_get_port_status rejects.
    return mes_get_port_status(static_cast<uint8_t>((hw_port >> 8) - MES_PORT_BASE_FIRST),
                               status);
}

int
mes_clear_port_cntrs (uint8_t port)
{
    if (port >= MES_NUM_PORTS) {
        return BAD_PORT;
    }
    return MES.write(mes_port_base(port) + MES_PORT_CLEAR_CNTRS, 1);
}

int
mes_clear_port_cntrs_all (void)
{
    int ret = 0;
    for (uint8_t port = 0; port < MES_NUM_PORTS; port++) {
        // A port whose write fails does not keep the later ones from being cleared.
        ret |= mes_clear_port_cntrs(port);
    }
    return ret;
}

int
mes_get_port_stats (uint8_t port, iswitch_port_stats_s_ *stats)
{
    if (port >= MES_NUM_PORTS) {
        return BAD_PORT;
    }
    int ret = 0;
    auto *record = reinterpret_cast<uint8_t *>(stats);
    for (const auto &c : counters) {
        uint32_t value = 0;
        int r = MES.read(mes_port_base(port) + c.reg, &value);
        ret |= r;
        // A counter that could not be read leaves its field as the caller had it, while the others
        // are still filled.
        if (r == 0) {
            // Widening first lets one copy serve both widths: 4 bytes take the low half, which
            // comes first in little endian, and 8 bytes take the zeros as well.
            uint64_t wide = value;
            memcpy(record + c.offset, &wide, c.width);    // little endian
        }
    }
    return ret;
}

int
mes_get_port_sw_status (uint32_t hw_port, sdk::types::port_oper_status_t *status)
{
    int idx = sw_status_index(hw_port);
    if (idx == BAD_PORT) {
        return BAD_PORT;
    }
    *status = sw_status[idx];
    return 0;
}

int
mes_set_port_sw_status (uint32_t hw_port, sdk::types::port_oper_status_t status)
{
    int idx = sw_status_index(hw_port);
    if (idx == BAD_PORT) {
        return BAD_PORT;
    }
    sw_status[idx] = status;
    return 0;
}

int
mes_get_port_debounce (uint32_t, uint8_t *)
{
    return -1;
}

int
mes_set_port_debounce (uint32_t, uint8_t)
{
    return -1;
}

int
mes_set_port_state (uint8_t port, sdk::iswitch::iswitch_port_mac_state_e_ state)
{
    if (port >= MES_NUM_PORTS) {
        return BAD_PORT;
    }
    // The writes below replace the whole control register, so its other bits become 0, whereas
    // bring-up changes the enable bit alone through reg_modify.
    uint32_t control = mes_port_base(port) + MES_PORT_CONTROL;
    switch (state) {
    case sdk::iswitch::ISWITCH_PORT_MAC_STATE_DISABLE:
        return MES.write(control, 0);
    case sdk::iswitch::ISWITCH_PORT_MAC_STATE_ENABLE:
        return MES.write(control, MES_PORT_ENABLE);
    default:
        SDK_TRACE_ERR("Unsupported port state %x in MES.", state);
        return BAD_PORT;
    }
}

}    // namespace sdk::mes
