// The monitor's board calls over the CPLD registers of the simulated board
// and a process-local sensor chip.
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "callrecord/callrecord.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/monitor_board_sim.hpp"
#include "sdk/lib/pal/pal.hpp"
#include "sdk/lib/pal/pal_monitor.hpp"

namespace {

// Sensor and current bytes of this process only, unlike the CPLD registers, which live in the
// card's board record. The lock guards both arrays.
struct sensor_chip_s {
    std::mutex lock;
    std::array<uint8_t, 256> regs{};
    uint8_t iin[2] = {};
};

sensor_chip_s &
chip (void)
{
    static sensor_chip_s c;
    return c;
}

std::atomic<uint32_t> g_power_cycles{0};

// Clamps before writing because cpld_reg_wr refuses anything above 0xFF, and a negative int would
// become a huge unsigned value. So -5 is stored as 0 and 300 as 255. This holds for LED, status
// and version values as well as temperatures.
int
store (uint32_t reg, int value)
{
    return sdk::lib::cpld_reg_wr(reg, static_cast<uint32_t>(std::clamp(value, 0, 0xFF)));
}

// A CPLD register read as the board reports it: -1 when it cannot be read.
int
load (uint32_t reg)
{
    int v = sdk::lib::cpld_reg_rd(reg);
    return v < 0 ? -1 : v;
}

// The log gets the temperature as passed in, before store clamps it.
int
write_temp (const char *call, uint32_t reg, int temp)
{
    return callrecord::serve(call, std::to_string(temp), [&] { return store(reg, temp); });
}

int
write_qsfp (const char *call, uint32_t slot, int temp, int port)
{
    return callrecord::serve(call, std::to_string(temp) + " " + std::to_string(port), [&] {
        // Checked inside the served body, so a call with a bad port is logged too.
        if (port < 1 || port > sdk::lib::CPLD_QSFP_PORTS) {
            return -1;
        }
        // Three registers per port: port 3 with slot 1 (warning) is 0x30 + 6 + 1 = 0x37. The last
        // one, port 5 with slot 2, is 0x3E, just below the firmware version at 0x40.
        return store(sdk::lib::CPLD_REG_QSFP_BASE + 3 * (port - 1) + slot, temp);
    });
}

// The caller passes its own __func__, since taken here it would log every read as "read_reg".
int
read_reg (const char *call, uint32_t reg)
{
    return callrecord::serve(call, "", [&] { return load(reg); });
}

// Indexed by the reset reason's number, so the order matters and new texts belong at the end.
constexpr const char *k_reset_reasons[] = {
    "power on", "software reset", "watchdog", "thermal trip", "host reset",
};

}    // namespace

namespace sdk::lib {

int
pal_cpld_increment_liveness (void)
{
    return callrecord::serve(__func__, "", [] {
        int v = load(CPLD_REG_LIVENESS);
        // The mask has to come before store: 255 + 1 wraps to 0, whereas an unmasked 256 would be
        // clamped to 255 and the counter would stick there.
        return v < 0 ? -1 : store(CPLD_REG_LIVENESS, (v + 1) & 0xFF);
    });
}

int
pal_system_set_led (int colour, int mode)
{
    return callrecord::serve(__func__, std::to_string(colour) + " " + std::to_string(mode), [&] {
        int rc = store(CPLD_REG_LED_COLOUR, colour);
        // The mode is written only once the colour went through; the first failure is what the
        // caller gets.
        return rc ? rc : store(CPLD_REG_LED_MODE, mode);
    });
}

int
pal_cpld_set_card_status (int status)
{
    return callrecord::serve(__func__, std::to_string(status),
                             [&] { return store(CPLD_REG_CARD_STATUS, status); });
}

int
pal_enable_temperature_timeout (void)
{
    return callrecord::serve(__func__, "", [] { return store(CPLD_REG_TEMP_TIMEOUT, 1); });
}

int
pal_get_rst_reason (void)
{
    return read_reg(__func__, CPLD_REG_RST_REASON);
}

const char *
pal_get_rst_reason_descr (int reason)
{
    // Only recorded, with result 0, because the answer is a text and not a status.
    callrecord::record(__func__, std::to_string(reason), 0);
    constexpr int count = sizeof(k_reset_reasons) / sizeof(k_reset_reasons[0]);
    // With five texts, 0 to 4 are named; 5 or -1 gives "unknown". The texts are literals, so the
    // caller must not free them.
    return reason >= 0 && reason < count ? k_reset_reasons[reason] : "unknown";
}

uint32_t
pal_get_reset_events (void)
{
    return callrecord::serve(__func__, "", [] {
        int v = load(CPLD_REG_RST_EVENTS);
        // The unsigned result has no room for -1, so an unreadable register reports 0, the same as
        // no events.
        return static_cast<uint32_t>(v < 0 ? 0 : v);
    });
}

int
pal_puf_err_cnt (void)
{
    return read_reg(__func__, CPLD_REG_PUF_ERR_CNT);
}

int
pal_get_cpld_rev (void)
{
    return read_reg(__func__, CPLD_REG_REV);
}

int
pal_get_cpld_minor_rev (void)
{
    return read_reg(__func__, CPLD_REG_MINOR_REV);
}

int
pal_cpld_boot_status (void)
{
    return read_reg(__func__, CPLD_REG_BOOT_STATUS);
}

int
pal_write_fw_ver_to_cpld (int major, int minor, int patch, int letter)
{
    const int parts[] = {major, minor, patch, letter};
    const std::string args = std::to_string(major) + " " + std::to_string(minor) + " " +
                             std::to_string(patch) + " " + std::to_string(letter);
    return callrecord::serve(__func__, args, [&] {
        for (uint32_t i = 0; i < 4; i++) {
            // Fills 0x40 to 0x43 in the order major, minor, patch, letter. A failure stops the
            // loop and leaves the parts already written in place.
            if (int rc = store(CPLD_REG_FW_VER + i, parts[i])) {
                return rc;
            }
        }
        return 0;
    });
}

// Each wrapper has to name __func__ itself, as that is the name the call is logged and failed
// under.
int pal_write_board_temp (int t) { return write_temp(__func__, CPLD_REG_BOARD_TEMP, t); }
int pal_write_core_temp (int t) { return write_temp(__func__, CPLD_REG_CORE_TEMP, t); }
int pal_write_hbm_temp (int t) { return write_temp(__func__, CPLD_REG_HBM_TEMP, t); }
int pal_write_hbmwarning_temp (int t) { return write_temp(__func__, CPLD_REG_HBM_WARNING_TEMP, t); }
int pal_write_hbmcritical_temp (int t) { return write_temp(__func__, CPLD_REG_HBM_CRITICAL_TEMP, t); }
int pal_write_hbmfatal_temp (int t) { return write_temp(__func__, CPLD_REG_HBM_FATAL_TEMP, t); }

// The second argument picks the register within the port's group of three: 0 temperature, 1
// warning, 2 alarm.
int pal_write_qsfp_temp (int t, int port) { return write_qsfp(__func__, 0, t, port); }
int pal_write_qsfp_warning_temp (int t, int port) { return write_qsfp(__func__, 1, t, port); }
int pal_write_qsfp_alarm_temp (int t, int port) { return write_qsfp(__func__, 2, t, port); }

int
pal_enable_auxiliary_fan (void)
{
    return callrecord::serve(__func__, "", [] { return store(CPLD_REG_AUX_FAN, 1); });
}

int
pal_disable_auxiliary_fan (void)
{
    return callrecord::serve(__func__, "", [] { return store(CPLD_REG_AUX_FAN, 0); });
}

int
pal_power_cycle (void)
{
    return callrecord::serve(__func__, "", [] {
        // Counted inside the body, so a call made to fail by injection does not add to
        // power_cycles.
        g_power_cycles++;
        return 0;
    });
}

int
smbus_read (uint8_t *buffer, uint32_t size, uint32_t offset, uint32_t bus, uint32_t flags,
            uint32_t slave_addr)
{
    // Both numbers are logged in decimal: register 1 of the sensor chip reads "1 addr 76", 76
    // being 0x4c. Bus and flags affect neither the log nor the result.
    std::string args = std::to_string(offset) + " addr " + std::to_string(slave_addr);
    (void)bus;
    (void)flags;
    return callrecord::serve(__func__, args, [&] {
        // The offset limit also keeps the index within the 256 registers.
        if (buffer == nullptr || size != 1 || offset > 0xFF ||
            slave_addr != palsim::SENSOR_CHIP_ADDR) {
            return -1;
        }
        std::lock_guard<std::mutex> l(chip().lock);
        buffer[0] = chip().regs[offset];
        return 0;
    });
}

int
pal_read_iin (uint8_t *buffer, uint32_t size, uint32_t)
{
    return callrecord::serve(__func__, std::to_string(size), [&] {
        if (buffer == nullptr || size != 2) {
            return -1;
        }
        // Held over both bytes, so the pair comes from a single iin_set. The high byte goes first.
        std::lock_guard<std::mutex> l(chip().lock);
        buffer[0] = chip().iin[0];
        buffer[1] = chip().iin[1];
        return 0;
    });
}

}    // namespace sdk::lib

namespace palsim {

void
sensor_reg_set (uint8_t reg, uint8_t value)
{
    std::lock_guard<std::mutex> l(chip().lock);
    chip().regs[reg] = value;
}

void
iin_set (uint8_t high, uint8_t low)
{
    std::lock_guard<std::mutex> l(chip().lock);
    chip().iin[0] = high;
    chip().iin[1] = low;
}

uint32_t
power_cycles (void)
{
    return g_power_cycles;
}

// Leaves the CPLD registers alone: temperatures, LED and liveness written earlier stay in the
// board record.
void
monitor_board_clear (void)
{
    std::lock_guard<std::mutex> l(chip().lock);
    chip().regs.fill(0);
    chip().iin[0] = chip().iin[1] = 0;
    g_power_cycles = 0;
}

}    // namespace palsim
