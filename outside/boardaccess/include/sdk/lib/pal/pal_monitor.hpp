// The board calls of the system monitor and the board sensors: CPLD
// registers that the board's management controller reads (temperatures,
// firmware version, liveness, card status, the system LED), the CPLD's own
// facts (revisions, boot status, reset reason and events, PUF errors), the
// auxiliary fan, the power cycle, and the SMBus and input-current reads.
// Every call is logged through callrecord under its name and can be made
// to fail once with a chosen result.
#pragma once

#include <cstdint>

namespace sdk::lib {

// Where the calls keep what they write and find what they read, in the
// CPLD's 8-bit registers (board_state.hpp); a temperature beyond 0..255
// is stored clamped.
enum cpld_monitor_reg_e : uint32_t {
    CPLD_REG_REV = 0x00,
    CPLD_REG_MINOR_REV = 0x01,    // negative: the CPLD has none
    CPLD_REG_BOOT_STATUS = 0x02,  // 0: booted from the main image
    CPLD_REG_RST_REASON = 0x03,
    CPLD_REG_RST_EVENTS = 0x04,
    CPLD_REG_PUF_ERR_CNT = 0x05,
    CPLD_REG_TEMP_TIMEOUT = 0x06,    // 1 once the temperature timeout is on
    CPLD_REG_LIVENESS = 0x10,        // counts up by one, wrapping at 256
    CPLD_REG_CARD_STATUS = 0x11,
    CPLD_REG_LED_COLOUR = 0x12,
    CPLD_REG_LED_MODE = 0x13,
    CPLD_REG_AUX_FAN = 0x14,    // 1 on, 0 off
    CPLD_REG_BOARD_TEMP = 0x18,
    CPLD_REG_CORE_TEMP = 0x19,
    CPLD_REG_HBM_TEMP = 0x1A,
    CPLD_REG_HBM_WARNING_TEMP = 0x1B,
    CPLD_REG_HBM_CRITICAL_TEMP = 0x1C,
    CPLD_REG_HBM_FATAL_TEMP = 0x1D,
    // Transceiver ports 1 to 5: temperature, warning, alarm at
    // CPLD_REG_QSFP_BASE + 3 * (port - 1) + 0, 1, 2.
    CPLD_REG_QSFP_BASE = 0x30,
    // Major, minor, patch, letter.
    CPLD_REG_FW_VER = 0x40,
};
constexpr int CPLD_QSFP_PORTS = 5;

int pal_cpld_increment_liveness(void);
int pal_system_set_led(int colour, int mode);
int pal_cpld_set_card_status(int status);
int pal_enable_temperature_timeout(void);
int pal_get_rst_reason(void);
// The text of a reset reason; "unknown" for one the board does not name.
const char *pal_get_rst_reason_descr(int reason);
uint32_t pal_get_reset_events(void);
int pal_puf_err_cnt(void);
int pal_get_cpld_rev(void);
int pal_get_cpld_minor_rev(void);
int pal_cpld_boot_status(void);
int pal_write_fw_ver_to_cpld(int major, int minor, int patch, int letter);

int pal_write_board_temp(int temp);
int pal_write_core_temp(int temp);
int pal_write_hbm_temp(int temp);
int pal_write_hbmwarning_temp(int temp);
int pal_write_hbmcritical_temp(int temp);
int pal_write_hbmfatal_temp(int temp);
// Port 1 to 5; -1 for any other.
int pal_write_qsfp_temp(int temp, int port);
int pal_write_qsfp_warning_temp(int temp, int port);
int pal_write_qsfp_alarm_temp(int temp, int port);

int pal_enable_auxiliary_fan(void);
int pal_disable_auxiliary_fan(void);
// On the card this cuts the power and does not return; here it is only
// recorded (and counted, monitor_board_sim.hpp) and returns 0.
int pal_power_cycle(void);

// One byte (size 1) of register `offset` of the SMBus device at
// `slave_addr`: 0, or -1 when no device answers there.
int smbus_read(uint8_t *buffer, uint32_t size, uint32_t offset, uint32_t bus, uint32_t flags,
               uint32_t slave_addr);
// The input-current monitor's two bytes: 0, or -1.
int pal_read_iin(uint8_t *buffer, uint32_t size, uint32_t nretry);

}    // namespace sdk::lib
