// The thermal, transceiver, power and clock checks, called as the monitor's
// thread calls them. The checks keep state for the life of the process, so
// each test first brings that state where it needs it.
#include <fstream>
#include <iterator>

#include "sysmon_fixture.hpp"
#include "sdk/platform/sysmon/sysmon_ipc.hpp"

namespace {

using namespace sysmon_test;
using sdk::lib::CPLD_REG_AUX_FAN;

// Plain vectors are enough, because the tests call the checks on their own thread and the
// callbacks run inside those calls.
std::vector<uint32_t> g_events;
std::vector<uint64_t> g_freqs;
std::vector<system_power_s> g_powers;

// Keeps the event alone, since the readings are checked through the log and the CPLD registers.
void on_temp (system_temperature_sensors_s *, sdk::types::xcvr_temperature_s *, uint32_t e) { g_events.push_back(e); }
void on_freq (uint64_t f) { g_freqs.push_back(f); }
void on_power (system_power_s *p) { g_powers.push_back(*p); }

class Thermal : public Monitor {
protected:
    void SetUp() override
    {
        Monitor::SetUp();
        g_events.clear();
        g_freqs.clear();
        g_powers.clear();
        g_sysmon_cfg.temp_event_cb = on_temp;
        g_sysmon_cfg.frequency_event_cb = on_freq;
        g_sysmon_cfg.power_event_cb = on_power;
    }
    // Runs one check at the given die temperature and returns the event it reported. A callback is
    // expected for every check, also when nothing changed; 99 stands for none, so that an empty
    // list is not read.
    uint32_t temperature_event(uint8_t die)
    {
        die_temp(die);
        g_events.clear();
        check_temperature();
        EXPECT_EQ(g_events.size(), 1u);
        return g_events.empty() ? 99 : g_events[0];
    }
};

TEST_F(Thermal, EventsOnlyWhenTheDieCrossesItsCriticalThreshold)
{
    // Brings the remembered state below the threshold, whatever an earlier test left. Its result
    // is not looked at, and the log is cleared after it.
    temperature_event(50);
    log_.clear();
    // 95 itself already counts as above, while 94 counts as below, so there is no gap between the
    // two directions. Repeats and the further rise to 100 give no new event and no new threshold
    // line.
    EXPECT_EQ(temperature_event(95), SYSMON_THERMAL_ABOVE_CRITICAL);
    EXPECT_EQ(temperature_event(95), SYSMON_THERMAL_NO_CHANGE);
    EXPECT_EQ(temperature_event(100), SYSMON_THERMAL_NO_CHANGE);
    EXPECT_EQ(log_.count("Temperature is 95C above threshold is 95C"), 1u);
    EXPECT_EQ(log_.count("dietemp sensor = 95C, crittemp 95C"), 1u);
    EXPECT_EQ(temperature_event(94), SYSMON_THERMAL_BELOW_CRITICAL);
    EXPECT_EQ(temperature_event(94), SYSMON_THERMAL_NO_CHANGE);
    EXPECT_EQ(log_.count("Temperature is 94C below threshold is 95C"), 1u);
    EXPECT_EQ(log_.find("below threshold").mod, 2u);
}

TEST_F(Thermal, SensorsLoggedEverySeventhCallWhenChanged)
{
    // Find the start of a period: the call that logs.
    for (int i = 0; i < 7 && log_.count("sensor = ") == 0; i++) {
        // A different temperature on each call, because the call that is due logs a sensor only if
        // its value has changed.
        die_temp(static_cast<uint8_t>(60 + i));
        check_temperature();
    }
    ASSERT_EQ(log_.find("dietemp sensor = ").mod, 3u);
    log_.clear();
    // Six silent calls follow the one that logged, and the seventh is due again.
    for (int i = 0; i < 6; i++) {
        check_temperature();
    }
    EXPECT_EQ(log_.count("sensor = "), 0u);
    // 70 differs from all the values used above, so the die is logged, while the board has stayed
    // at 40.
    die_temp(70);
    check_temperature();
    EXPECT_EQ(log_.count("dietemp sensor = 70C"), 1u);
    EXPECT_EQ(log_.count("boardtemp sensor"), 0u) << "the board did not change";
}

TEST_F(Thermal, CpldMirrorsTheReadingsWithTheCatalogsFatalLimit)
{
    // With 0 in the catalog the register shows 105, the default fatal limit; any other value, here
    // 100, is shown in its place.
    for (uint32_t exported : {0u, 100u}) {
        catalog_->exported_fatal_temperature_threshold = exported;
        die_temp(60);
        check_temperature();
        EXPECT_EQ(cpld(sdk::lib::CPLD_REG_BOARD_TEMP), 40);
        EXPECT_EQ(cpld(sdk::lib::CPLD_REG_CORE_TEMP), 60);
        EXPECT_EQ(cpld(sdk::lib::CPLD_REG_HBM_TEMP), 60);
        EXPECT_EQ(cpld(sdk::lib::CPLD_REG_HBM_WARNING_TEMP), 85);
        EXPECT_EQ(cpld(sdk::lib::CPLD_REG_HBM_CRITICAL_TEMP), 95);
        EXPECT_EQ(cpld(sdk::lib::CPLD_REG_HBM_FATAL_TEMP), exported ? 100 : 105);
    }
}

TEST_F(Thermal, FanOnAboveTheWarningOffTenBelowIt)
{
    // The warning limit is 85. 86 turns the fan on, and 80 and 75 keep it on because it goes off
    // only below 85 - 10 = 75, as 74 shows. The closing 85 leaves it off, since it has to be above
    // the limit. The order of the steps matters for this.
    const struct {
        uint8_t die;
        int fan;
    } steps[] = {{50, 0}, {86, 1}, {80, 1}, {75, 1}, {74, 0}, {85, 0}};
    for (const auto &s : steps) {
        die_temp(s.die);
        check_temperature();
        EXPECT_EQ(cpld(CPLD_REG_AUX_FAN), s.fan) << int(s.die);
    }
}

TEST_F(Thermal, DiePastItsFatalLimitWritesTheTripFileAndPowerCycles)
{
    // One degree above the limit of 105.
    die_temp(106);
    check_temperature();
    EXPECT_EQ(palsim::power_cycles(), 1u);
    std::ifstream in(card("/obfl/trip_fatal.log"));
    const std::string text(std::istreambuf_iterator<char>(in), {});
    // rfind() with position 0 matches only at the start, so the file has to begin with this line.
    EXPECT_EQ(text.rfind("SW TRIP dietemp sensor = 106C fatal temp 105C ", 0), 0u) << text;
    EXPECT_EQ(log_.count("SW TRIP dietemp sensor = 106C"), 1u);

    // Without the directory the card is power-cycled all the same.
    std::filesystem::remove_all(card("/obfl"));
    check_temperature();
    // The second check cycles the power again, so this path is not limited to one trip for the
    // process.
    EXPECT_EQ(palsim::power_cycles(), 2u);
    EXPECT_EQ(log_.count("Unable to create sw trip file, rebooting"), 1u);
}

TEST_F(Thermal, FailedSensorReadEndsTheCheck)
{
    // The failed read ends the check before the callback, so no event is reported from incomplete
    // readings.
    callrecord::fail_next("smbus_read", -1);
    check_temperature();
    EXPECT_TRUE(g_events.empty());
    EXPECT_EQ(log_.find("Error getting temperatures -22").level, 1u);
}

TEST_F(Thermal, CatastrophicTripHandledOnce)
{
    check_cattrip();
    // The trip signal has not been raised, so the first call must do nothing.
    EXPECT_EQ(palsim::power_cycles(), 0u) << "no trip";
    chipmonitor::hbm_cattrip_raise();
    check_cattrip();
    EXPECT_EQ(palsim::power_cycles(), 1u);
    std::ifstream in(card("/obfl/trip_fatal.log"));
    // Both sensors are written to the file, so the texts are looked for anywhere in it.
    const std::string text(std::istreambuf_iterator<char>(in), {});
    EXPECT_NE(text.find("CATTRIP boardtemp sensor = 40C "), std::string::npos) << text;
    EXPECT_NE(text.find("CATTRIP dietemp sensor = 50C "), std::string::npos) << text;
    // Raised once more to show that the process handles one such trip: the count of power cycles
    // stays at 1.
    chipmonitor::hbm_cattrip_raise();
    check_cattrip();
    EXPECT_EQ(palsim::power_cycles(), 1u);
}

// An IPC 22 message: port at 4, type at 12, module bytes from 36.
class dom_msg : public sdk::ipc::ipc_msg {
public:
    // The buffer starts as zeros and is 36 + 256 = 292 bytes long unless a test asks for less. It
    // needs at least 16 bytes, because the type is stored in bytes 12 to 15.
    dom_msg(uint32_t port, uint32_t type, size_t length = 36 + 256) : bytes_(length)
    {
        memcpy(&bytes_[4], &port, 4);
        memcpy(&bytes_[12], &type, 4);
    }
    // Takes an offset within the module's own bytes, which begin at 36 in the message.
    uint8_t &module(size_t at) { return bytes_[36 + at]; }
    uint32_t code() const override { return SYSMON_IPC_XCVR_DOM; }
    const void *data() const override { return bytes_.data(); }
    size_t length() const override { return bytes_.size(); }
    uint32_t sender() const override { return 0; }

private:
    std::vector<uint8_t> bytes_;
};

TEST_F(Thermal, TransceiverTemperaturesByModuleType)
{
    const int qsfp = sdk::lib::CPLD_REG_QSFP_BASE;
    // Ports count from 1 and the state array from 0, so port 2 is entry 1. Each port has three
    // registers, for temperature, warning and alarm, which puts those of port 2 at offsets 3 to 5.
    auto sfp = std::make_shared<dom_msg>(2, 1);
    sfp->module(0) = 90;     // alarm
    sfp->module(4) = 80;     // warning
    sfp->module(96) = 45;    // temperature
    sysmon_xcvr_dom_event(sfp, nullptr);
    EXPECT_EQ(g_sysmon_state[1].temperature, 45u);
    EXPECT_EQ(g_sysmon_state[1].warning_temperature, 80u);
    EXPECT_EQ(g_sysmon_state[1].alarm_temperature, 90u);
    EXPECT_EQ(cpld(qsfp + 3), 45);
    EXPECT_EQ(cpld(qsfp + 4), 80);
    EXPECT_EQ(cpld(qsfp + 5), 90);

    sfp->module(0) = 0;    // an alarm outside 2..126 voids all three
    sysmon_xcvr_dom_event(sfp, nullptr);
    EXPECT_EQ(g_sysmon_state[1].temperature, 0u);
    EXPECT_EQ(g_sysmon_state[1].warning_temperature, 0u);
    EXPECT_EQ(g_sysmon_state[1].alarm_temperature, 0u);

    // For type 3 the values lie elsewhere: the temperature at 22, the alarm at 128 and the warning
    // at 132.
    auto q = std::make_shared<dom_msg>(5, 3);
    q->module(22) = 38;
    q->module(128) = 75;
    q->module(132) = 70;
    sysmon_xcvr_dom_event(q, nullptr);
    EXPECT_EQ(g_sysmon_state[4].temperature, 38u);
    EXPECT_EQ(g_sysmon_state[4].alarm_temperature, 75u);
    EXPECT_EQ(log_.find("Received DOM event for phy port 5, type 3").level, 5u);

    // Recording starts here, so the valid messages above do not count as register writes.
    callrecord::log_start();
    // Ports 0 and 6 lie outside the range, the third message ends before the limits at 128 and
    // 132, and the fourth ends before the module bytes begin.
    for (auto bad : {std::make_shared<dom_msg>(0, 3), std::make_shared<dom_msg>(6, 3),
                     std::make_shared<dom_msg>(1, 3, 36 + 100), std::make_shared<dom_msg>(1, 1, 20)}) {
        sysmon_xcvr_dom_event(bad, nullptr);
    }
    EXPECT_TRUE(callrecord::calls("pal_write_qsfp_temp").empty());
    EXPECT_EQ(log_.count("Ignoring DOM event for phy port 6"), 1u);
}

TEST_F(Thermal, PowerLoggedWhenARailMovesMoreThanATenth)
{
    write_file("/sys/class/hwmon/hwmon1/power2_input", "0");
    write_file("/sys/class/hwmon/hwmon1/power3_input", "0");
    // Each reading is compared with the one before it, not with the last one logged. 10900 is 9
    // percent above 10000, and 11100 is under 2 percent above 10900, so both are silent; 12300 is
    // 10.8 percent above 11100 and is logged.
    for (uint32_t mw : {10000u, 10900u, 11100u, 12300u}) {
        // The files hold microwatts, hence the factor of 1000.
        write_file("/sys/class/hwmon/hwmon1/power1_input", std::to_string(mw * 1000));
        check_power();
    }
    EXPECT_EQ(log_.count("Power of pin is"), 2u);
    EXPECT_EQ(log_.count("Power of pin is 10000mW"), 1u);
    EXPECT_EQ(log_.count("Power of pin is 12300mW"), 1u);
    EXPECT_EQ(log_.count("Power of pout"), 0u);
    // The callback comes for every reading, whether it was logged or not.
    ASSERT_EQ(g_powers.size(), 4u);
    EXPECT_EQ(g_powers[1].pin, 10900u) << "handed on in mW";

    std::filesystem::remove_all(card("/sys"));
    // A failed reading is logged and makes no callback, so the count stays at 4.
    check_power();
    EXPECT_EQ(log_.count("Reading power failed"), 1u);
    EXPECT_EQ(g_powers.size(), 4u);
}

TEST_F(Thermal, FrequencyReportedWhenTheCoreClockChanges)
{
    // Sets a known core clock first, and any report this causes is cleared before the real steps
    // begin.
    chipmonitor::core_freq_set(1000);
    check_frequency();
    g_freqs.clear();
    chipmonitor::cpu_freq_set(2000);
    check_frequency();
    EXPECT_TRUE(g_freqs.empty()) << "the CPU clock alone";
    chipmonitor::core_freq_set(833);
    check_frequency();
    ASSERT_EQ(g_freqs.size(), 1u);
    // The core clock is in the low 32 bits and the CPU clock in the high 32 bits of the one value
    // handed on.
    EXPECT_EQ(g_freqs[0], 833u | (2000ull << 32));

    callrecord::fail_next("asicpd_core_freq_get", sdk::SDK_RET_ERR);
    check_frequency();
    EXPECT_EQ(log_.count("Error getting core frequency 44"), 1u);
    callrecord::fail_next("asicpd_cpu_freq_get", sdk::SDK_RET_ERR);
    // The core clock does change here, but without the CPU clock the value cannot be put together,
    // so nothing is reported and the count stays at 1.
    chipmonitor::core_freq_set(900);
    check_frequency();
    EXPECT_EQ(log_.count("Error getting cpu frequency 44"), 1u);
    EXPECT_EQ(g_freqs.size(), 1u);
}

}    // namespace
