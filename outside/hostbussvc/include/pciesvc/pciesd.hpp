// The PCIe SerDes over its bus (sbus): a register file of 256 receivers
// with 256 32-bit registers each, in "/var/run/pciesd_regs" below the card
// root. Lane l of port p is receiver 1 + 16 p + l. The callers hold the
// SerDes bus lock around these calls.
//
// A lane's core is ready once its firmware is loaded: register 0xFF holds
// the firmware revision (0: none). Its core interrupts are answered from
// its registers: code 0 data 0 the revision, code 0x3F the build (0xFE),
// code 0 data 1 the engineering release (0xFD); any other interrupt
// echoes its data. Each interrupt leaves its code and data in registers 3
// and 4.
#pragma once

#include <cstdint>

namespace pciesd {

constexpr uint32_t REG_INTR_CODE = 0x03;
constexpr uint32_t REG_INTR_DATA = 0x04;
constexpr uint32_t REG_ENG_RELEASE = 0xFD;
constexpr uint32_t REG_BUILD = 0xFE;
constexpr uint32_t REG_FW_REVISION = 0xFF;

constexpr uint32_t
lane_sbus_addr (int port, int lane)
{
    return 1 + 16 * static_cast<uint32_t>(port) + static_cast<uint32_t>(lane);
}

}    // namespace pciesd

// A receiver or register out of range reads 0xFFFFFFFF.
uint32_t pciesd_sbus_rd(uint32_t sbus_addr, uint32_t reg);
// With verify set, the register is read back: negative when it differs.
// Negative for a receiver or register out of range.
int pciesd_sbus_wr(uint32_t sbus_addr, uint32_t reg, uint32_t data, int verify);
// The lanes of the mask whose core is ready.
uint16_t pciesd_lanes_ready(int port, uint16_t lanemask);
// Interrupts each lane of the mask; results[lane] gets its answer (lanes
// outside the mask are left alone). Negative for a bad port or results.
int pciesd_core_interrupt(int port, uint16_t lanemask, uint16_t code, uint16_t data,
                          uint16_t results[16]);
