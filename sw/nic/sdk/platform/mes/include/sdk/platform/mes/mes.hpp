// The card's management Ethernet switch: port 0 towards the BMC, ports 1
// to 3 on SerDes lanes 0 to 2, port 2 also with the copper PHY. A hardware
// port number is the port's register base, (port + 7) * 256.
//
// Results are the OR of the register accesses' results (0 when all
// succeeded); a failed access does not stop those after it. A port above 3
// gives -1 and no access.
#pragma once

#include <cstdint>

#include "sdk/platform/iswitch/iswitch.hpp"
#include "sdk/types.hpp"

namespace sdk::mes {

constexpr uint8_t MES_NUM_PORTS = 4;

// Brings the switch out of reset: ports 0 and 1 enabled, port 2 unless
// out-of-band management is on, port 3 when the CPLD reports it (register
// 10, bit 7); every port's software status set to down. Takes at least
// 700 ms.
int mes_switch_init(sdk::iswitch::iswitch_cfg_s_ *cfg);

int mes_get_port_status(uint8_t port, sdk::iswitch::iswitch_port_status_s_ *status);
int mes_get_hwport_status(uint32_t hw_port, sdk::iswitch::iswitch_port_status_s_ *status);
int mes_clear_port_cntrs(uint8_t port);
int mes_clear_port_cntrs_all(void);
// Fills the counters the switch has; the record's other bytes are kept.
int mes_get_port_stats(uint8_t port, sdk::iswitch::iswitch_port_stats_s_ *stats);

// The status software keeps per port, apart from the hardware: 0, or -1
// for a hardware port that is none of the four.
int mes_get_port_sw_status(uint32_t hw_port, sdk::types::port_oper_status_t *status);
int mes_set_port_sw_status(uint32_t hw_port, sdk::types::port_oper_status_t status);

// The switch has no debounce: always -1, nothing touched.
int mes_get_port_debounce(uint32_t hw_port, uint8_t *debounce);
int mes_set_port_debounce(uint32_t hw_port, uint8_t debounce);

// Enables (ISWITCH_PORT_MAC_STATE_ENABLE) or disables the port's MAC; the
// other states are not supported (-1).
int mes_set_port_state(uint8_t port, sdk::iswitch::iswitch_port_mac_state_e_ state);

}    // namespace sdk::mes
