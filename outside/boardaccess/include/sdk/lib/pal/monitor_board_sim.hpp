// Test controls of the board behind the monitor's calls (pal_monitor.hpp):
// the register file of the temperature sensor chip on the SMBus, the
// input-current monitor's bytes and the power cycles asked for. The CPLD
// registers are read and set through cpld_reg_rd and cpld_reg_wr. All of
// it is the process's own.
#pragma once

#include <cstdint>

namespace palsim {

// The SMBus address of the temperature sensor chip, the only device there.
constexpr uint32_t SENSOR_CHIP_ADDR = 0x4c;

void sensor_reg_set(uint8_t reg, uint8_t value);
void iin_set(uint8_t high, uint8_t low);
// pal_power_cycle calls so far.
uint32_t power_cycles(void);
// The sensor chip's registers and the current bytes to 0, no power cycles.
void monitor_board_clear(void);

}    // namespace palsim
