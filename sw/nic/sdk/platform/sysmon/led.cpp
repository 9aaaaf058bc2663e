// The system LED and liveness.
#include "sdk/lib/pal/pal_monitor.hpp"
#include "sdk/platform/sysmon/sysmon.hpp"

namespace {

// Shows the worst event so far on the system LED, a lower event number being worse, so a later
// healthy event does not clear a fault. While the HII LED is on it takes the LED over, and worse
// events are just remembered until system_led_hii(false) replays them.
struct led_row_s {
    uint32_t colour;
    int led_colour;
    int card_status;
};

// By event: what is stored and shown.
constexpr led_row_s LED_ROWS[] = {
    {2, 2, 0},    // fatal
    {2, 2, 0},    // critical
    {2, 2, 0},    // error
    {1, 1, 1},    // healthy
};
constexpr uint32_t LED_EVENTS = sizeof(LED_ROWS) / sizeof(LED_ROWS[0]);

constexpr int HII_LED_COLOUR = 1;
constexpr int HII_LED_MODE = 1;

// Event 4 is one past the last row, so the first of events 0 to 3 is accepted.
system_led_s g_led = {4, 0};
bool g_hii_led;

}    // namespace

void
system_led (system_led_s led)
{
    if (g_hii_led) {
        if (led.event < g_led.event) {
            g_led.event = led.event;
        }
        sdk::lib::pal_system_set_led(HII_LED_COLOUR, HII_LED_MODE);
        return;
    }
    // An equal event passes, which lets system_led_hii replay g_led itself.
    if (led.event > g_led.event || led.event >= LED_EVENTS) {
        return;
    }
    const led_row_s &row = LED_ROWS[led.event];
    g_led = {led.event, row.colour};
    sdk::lib::pal_system_set_led(row.led_colour, 0);
    sdk::lib::pal_cpld_set_card_status(row.card_status);
}

void
system_led_hii (bool on)
{
    g_hii_led = on;
    system_led(g_led);
}

void
check_liveness (void)
{
    sdk::lib::pal_cpld_increment_liveness();
    if (g_sysmon_cfg.liveness_cb) {
        g_sysmon_cfg.liveness_cb();
    }
}

void
checkliveness (void)
{
    check_liveness();
}
