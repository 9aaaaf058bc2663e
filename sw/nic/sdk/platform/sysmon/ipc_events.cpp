// The IPC events: the HII LED attribute and the transceivers'
// temperatures. Both come from other processes, so a message shorter than
// the fields read is dropped.
#include <cstring>

#include "sdk/lib/pal/pal_monitor.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"
#include "sdk/platform/sysmon/sysmon_ipc.hpp"
#include "sysmon_log.hpp"

// Turns two kinds of IPC message into monitor state. The LED handler reduces its message to an
// on/off call to system_led_hii. The transceiver handler picks a parser by module type, keeps the
// result in this table for the port and then writes the same three temperatures through the PAL.
// Both check the length before they read a field, and messages that fail a check change nothing.
sdk::types::xcvr_temperature_s g_sysmon_state[SYSMON_XCVR_PORTS];

namespace {

constexpr size_t HII_LED_MSG_BYTES = 5;

constexpr size_t XCVR_PORT_AT = 4;
constexpr size_t XCVR_TYPE_AT = 12;
constexpr size_t XCVR_BYTES_AT = 36;
constexpr uint32_t XCVR_TYPE_SFF8472 = 1;

// SFF-8472's diagnostic page A2h: high alarm and warning thresholds and
// the current temperature, whole degrees.
constexpr size_t SFP_ALARM = 0;
constexpr size_t SFP_WARNING = 4;
constexpr size_t SFP_TEMPERATURE = 96;
// The temperature at index 96 is the last byte read, so 97 bytes are needed; with the 36 before
// them, an SFP message must be at least 133 bytes long.
constexpr size_t SFP_BYTES = SFP_TEMPERATURE + 1;
constexpr uint32_t SFP_MIN_TEMP = 2;
constexpr uint32_t SFP_MAX_TEMP = 126;

// Copies with memcpy because the offset need not be aligned for a uint32_t. The value is taken in
// host byte order, and the caller must have checked the length.
uint32_t
u32_at (const uint8_t *data, size_t at)
{
    uint32_t v;
    memcpy(&v, data + at, sizeof(v));
    return v;
}

// Both bounds are inclusive: 2 and 126 pass, while 0, 1 and 127 to 255 count as no reading.
bool
plausible (uint32_t t)
{
    return t >= SFP_MIN_TEMP && t <= SFP_MAX_TEMP;
}

// A bad threshold voids the whole reading, but a bad temperature zeroes just itself: alarm 75,
// warning 70 and temperature 200 give {0, 70, 75}.
sdk::types::xcvr_temperature_s
sfp_temperature (const uint8_t *bytes)
{
    const uint32_t alarm = bytes[SFP_ALARM], warning = bytes[SFP_WARNING];
    if (!plausible(alarm) || !plausible(warning)) {
        return {0, 0, 0};
    }
    const uint32_t temp = bytes[SFP_TEMPERATURE];
    return {plausible(temp) ? temp : 0, warning, alarm};
}

}    // namespace

void
sysmon_hii_led_event (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    if (msg == nullptr || msg->data() == nullptr || msg->length() < HII_LED_MSG_BYTES) {
        return;
    }
    const auto *data = static_cast<const uint8_t *>(msg->data());
    if (u32_at(data, 0) != 0) {
        return;
    }
    const uint8_t value = data[4];
    SYSMON_LOG(SYSMON_MOD_EVENTS, INFO, "HII Event LED value is %u", value);
    system_led_hii(value != 0);
}

void
sysmon_xcvr_dom_event (sdk::ipc::ipc_msg_ptr msg, const void *)
{
    // Thirty-six bytes cover the port and type words and keep the length subtraction below from
    // wrapping.
    if (msg == nullptr || msg->data() == nullptr || msg->length() < XCVR_BYTES_AT) {
        return;
    }
    const auto *data = static_cast<const uint8_t *>(msg->data());
    const uint32_t port = u32_at(data, XCVR_PORT_AT);
    const uint32_t type = u32_at(data, XCVR_TYPE_AT);
    // Any type other than 1 is parsed as QSFP.
    const size_t need = type == XCVR_TYPE_SFF8472 ? SFP_BYTES : sdk::platform::QSFP_MONITOR_BYTES;
    if (port < 1 || port > SYSMON_XCVR_PORTS || msg->length() - XCVR_BYTES_AT < need) {
        SYSMON_LOG(SYSMON_MOD_THREAD, DEBUG, "Ignoring DOM event for phy port %u, type %u", port,
                   type);
        return;
    }
    const uint8_t *bytes = data + XCVR_BYTES_AT;
    sdk::types::xcvr_temperature_s t{};
    if (type == XCVR_TYPE_SFF8472) {
        t = sfp_temperature(bytes);
    } else {
        sdk::platform::parse_qsfp_temperature(bytes, &t);
    }
    // Ports count from 1 and slots from 0; the range check above keeps the index inside the table.
    g_sysmon_state[port - 1] = t;
    SYSMON_LOG(SYSMON_MOD_THREAD, VERBOSE,
               "Received DOM event for phy port %u, type %u current temperature %u warning %u "
               "alarm %u",
               port, type, t.temperature, t.warning_temperature, t.alarm_temperature);
    const int p = static_cast<int>(port);
    sdk::lib::pal_write_qsfp_temp(static_cast<int>(t.temperature), p);
    sdk::lib::pal_write_qsfp_warning_temp(static_cast<int>(t.warning_temperature), p);
    sdk::lib::pal_write_qsfp_alarm_temp(static_cast<int>(t.alarm_temperature), p);
}
