/*
 * Exercises the sensor readers against simulated chip registers and real files below the card
 * root. The fixture rebuilds both before each test, with the die at 55.5 °C, so a reading of 55
 * means the simulation file was absent or refused. Tests then set registers, write hwmon or
 * simulation files, or script a failing call, and check the values and the error code, through
 * both the namespace functions and their zhc_sys_ wrappers.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "callrecord/callrecord.hpp"
#include "sdk/card_root.hpp"
#include "sdk/lib/pal/monitor_board_sim.hpp"
#include "sdk/platform/sensor/sensor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace sdk::platform::sensor;

class Sensors : public ::testing::Test {
protected:
    void SetUp() override
    {
        palsim::monitor_board_clear();
        callrecord::reset();
        // Files left by an earlier test would change the path taken: an old power1_input, for one,
        // would keep read_rail from using the board's current code.
        fs::remove_all(sdk::card_path("/sys"));
        fs::remove_all(sdk::card_path("/tmp"));
        fs::create_directories(sdk::card_path("/sys/class/hwmon/hwmon1"));
        fs::create_directories(sdk::card_path("/tmp"));
        // 0x37 is 55 and the upper four bits of 0x80 are 8, so 8/16 is added; the reader drops the
        // fraction.
        die(0x37, 0x80);    // 55.5 °C
        palsim::sensor_reg_set(0x00, 30);
    }
    void TearDown() override { callrecord::reset(); }

    static void die(uint8_t high, uint8_t low)
    {
        palsim::sensor_reg_set(0x01, high);
        palsim::sensor_reg_set(0x10, low);
    }
    // Opening the stream truncates the file, so a second call replaces the earlier text.
    static void hwmon(const std::string &file, const std::string &text)
    {
        std::ofstream(sdk::card_path("/sys/class/hwmon/hwmon1/" + file)) << text;
    }
    static std::string sim_file() { return sdk::card_path(TEMP_SIM_FILE); }
    // The chmod sets the exact mode, which neither the umask nor a file left by an earlier call
    // can then alter.
    static void sim(const std::string &json, mode_t mode = 0644)
    {
        std::ofstream(sim_file()) << json;
        chmod(sim_file().c_str(), mode);
    }
    // Goes through read_system_temperatures, so the result is the simulated value if it was
    // accepted and the measured one otherwise.
    static int32_t simulated_die()
    {
        system_temperature_sensors_s s{};
        EXPECT_EQ(read_system_temperatures(&s), 0);
        return s.sensor[1].temperature;
    }
};

TEST_F(Sensors, ChannelsReadAsTheChipReportsThem)
{
    system_temperature_sensors_s s{};
    ASSERT_EQ(zhc_sys_temperature_read(&s), 0);
    ASSERT_EQ(s.count, 2);
    EXPECT_STREQ(s.sensor[0].name, "boardtemp");
    EXPECT_EQ(s.sensor[0].temperature, 30);
    EXPECT_EQ(s.sensor[0].critical, 0);
    EXPECT_STREQ(s.sensor[1].name, "dietemp");
    EXPECT_EQ(s.sensor[1].temperature, 55);
    EXPECT_EQ(s.sensor[1].warning, 85);
    EXPECT_EQ(s.sensor[1].critical, 95);
    EXPECT_EQ(s.sensor[1].fatal, 105);

    // 0xF0 in the low byte is 15/16 °C: 99.9375 still reads 99.
    die(99, 0xF0);
    temp_sensor_s t{};
    ASSERT_EQ(zhc_sys_thermalmon_read(&t), 0);
    EXPECT_STREQ(t.name, "thermalmon");
    // 99 * 10000 + 15 * 625 = 999375, which becomes 99937 millidegrees and is cut to 99, not
    // rounded to 100.
    EXPECT_EQ(t.temperature, 99);
    EXPECT_EQ(t.fatal, 105);
}

TEST_F(Sensors, FailedChipReadIsInvalid)
{
    // The bus's -1 must reach the caller as SENSOR_EINVAL, -22. The failure is scripted again for
    // the second reader.
    callrecord::fail_next("smbus_read", -1);
    system_temperature_sensors_s s{};
    EXPECT_EQ(read_system_temperatures(&s), -22);
    callrecord::fail_next("smbus_read", -1);
    system_temperature_s t{};
    EXPECT_EQ(read_temperatures(&t), -22);
    // The null test comes before any channel is read, so this needs no scripted failure.
    EXPECT_EQ(read_temperatures(nullptr), -22);
}

TEST_F(Sensors, SimulationFileReplacesOnlyTheDieReading)
{
    sim(R"({"dietemp": 100})");
    system_temperature_sensors_s s{};
    ASSERT_EQ(read_system_temperatures(&s), 0);
    EXPECT_EQ(s.sensor[1].temperature, 100);
    EXPECT_EQ(s.sensor[1].warning, 85);
    EXPECT_EQ(s.sensor[1].critical, 95);
    EXPECT_EQ(s.sensor[1].fatal, 105);
    temp_sensor_s t{};
    ASSERT_EQ(read_thermalmon_temperature(&t), 0);
    EXPECT_EQ(t.temperature, 100);
    // read_temperatures does not consult the simulation file, so 55 is expected while the file
    // still says 100.
    system_temperature_s measured{};
    ASSERT_EQ(read_temperatures(&measured), 0);
    EXPECT_EQ(measured.die_temp, 55);
    EXPECT_EQ(measured.hbm_critical_temp, 95);
}

TEST_F(Sensors, SimulationValueMustBeAWholeDegreeUpTo255)
{
    // 0 and 255 are the ends of the accepted range. 300 has three digits but exceeds the limit,
    // while 100.5 and -1 contain characters other than digits. Each refused value must leave the
    // measured 55.
    const struct {
        const char *json;
        int32_t die;
    } cases[] = {
        {R"({"dietemp": "100"})", 100}, {R"({"dietemp": 255})", 255},
        {R"({"dietemp": 0})", 0},       {R"({"dietemp": 300})", 55},
        {R"({"dietemp": 100.5})", 55},  {R"({"dietemp": -1})", 55},
        {R"({"dietemp": "hot"})", 55},  {R"({"boardtemp": 100})", 55},
        {"not json", 55},
    };
    for (const auto &c : cases) {
        sim(c.json);
        EXPECT_EQ(simulated_die(), c.die) << c.json;
    }
}

TEST_F(Sensors, SimulationFileOthersCanChangeIsIgnored)
{
    sim(R"({"dietemp": 110})", 0666);
    testing::internal::CaptureStdout();
    EXPECT_EQ(simulated_die(), 55);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ignoring"), std::string::npos);

    // 0620 gives write permission to the group but not to others, so this case depends on the
    // group bit alone.
    sim(R"({"dietemp": 110})", 0620);
    EXPECT_EQ(simulated_die(), 55) << "group-writable";

    // A link is not followed, wherever it points.
    const std::string target = sdk::card_path("/tmp/elsewhere.json");
    std::ofstream(target) << R"({"dietemp": 110})";
    // The name must be free before the link can be created; the same holds for the directory
    // below.
    fs::remove(sim_file());
    fs::create_symlink(target, sim_file());
    EXPECT_EQ(simulated_die(), 55) << "link";

    fs::remove(sim_file());
    // A directory can be opened read-only, so it is the regular-file test that refuses it.
    fs::create_directory(sim_file());
    EXPECT_EQ(simulated_die(), 55) << "directory";
}

TEST_F(Sensors, PowersFromPowerFilesOrCurrentTimesVoltage)
{
    hwmon("power1_input", "9000000\n");
    hwmon("curr1_average", "2000\n");
    hwmon("in2_input", "12000\n");
    // The third rail has no current or voltage file here: its power file alone must be enough.
    hwmon("power3_input", "3000000\n");
    system_power_s p{};
    ASSERT_EQ(zhc_sys_powers_read(&p), 0);
    EXPECT_EQ(p.pin, 9000000u);
    // No power2_input exists, so this is 2000 * 12000.
    EXPECT_EQ(p.pout1, 24000000u);
    EXPECT_EQ(p.pout2, 3000000u);

    // Without its power file the input rail is the board's current code
    // (first byte * 16 | second) times in1_input times 5.
    fs::remove(sdk::card_path("/sys/class/hwmon/hwmon1/power1_input"));
    palsim::iin_set(1, 2);
    hwmon("in1_input", "12000");
    ASSERT_EQ(read_powers(&p), 0);
    // Bytes 1 and 2 give 16 | 2 = 18, and 18 * 12000 * 5 = 1080000.
    EXPECT_EQ(p.pin, 18u * 12000 * 5);

    // This reaches the failing call only because power1_input was removed above.
    callrecord::fail_next("pal_read_iin", -1);
    EXPECT_EQ(read_powers(&p), -22);
    EXPECT_EQ(read_powers(nullptr), -22);
}

TEST_F(Sensors, VoltagesStopAtTheFirstBadFile)
{
    hwmon("in1_input", "12000");
    hwmon("in2_input", "3300");
    hwmon("in3_input", "1800");
    system_voltage_s v{};
    ASSERT_EQ(zhc_sys_voltages_read(&v), 0);
    EXPECT_EQ(v.vin, 12000);
    EXPECT_EQ(v.vout1, 3300);
    EXPECT_EQ(v.vout2, 1800);

    // Cleared so that the zero in vout2 below proves the loop stopped at in2_input, although
    // in3_input is still readable.
    v = {};
    hwmon("in2_input", "n/a");
    EXPECT_EQ(read_voltages(&v), -22);
    EXPECT_EQ(v.vin, 12000) << "filled before the failure";
    EXPECT_EQ(v.vout2, 0);
    // A missing file must give the same -22 as an unreadable number, not hwmon_read's own -2.
    fs::remove(sdk::card_path("/sys/class/hwmon/hwmon1/in1_input"));
    EXPECT_EQ(read_voltages(&v), -22);
    EXPECT_EQ(read_voltages(nullptr), -22);
}

}    // namespace
