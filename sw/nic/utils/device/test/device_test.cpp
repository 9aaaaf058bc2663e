/*
 * Checks the profile that device::factory builds from JSON written into a scratch directory. SetUp
 * points CONFIG_PATH at that directory, so a test first writes the QoS profiles it needs under
 * profiles and then calls load, which writes device.conf and builds the profile from it. That
 * order matters, since the files are read during the factory call. A null result stands for
 * rejected input.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "sdk/test/support.hpp"
#include "utils/device/device.hpp"

using hal::utils::device;

namespace {

struct device_deleter {
    void operator()(device *d) const { device::destroy(d); }
};
using device_ptr = std::unique_ptr<device, device_deleter>;

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The output stream in write does not create directories, so profiles has to exist first.
        std::filesystem::create_directory(dir() + "/profiles");
        setenv("CONFIG_PATH", dir().c_str(), 1);
    }

    const std::string &dir(void) const { return dir_.path(); }

    std::string write(const std::string &name, const std::string &text) const
    {
        std::string path = dir() + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is in the file
        // before the path is used.
        std::ofstream(path) << text;
        return path;
    }

    device_ptr load(const std::string &device_conf) const
    {
        return device_ptr(device::factory(write("device.conf", device_conf)));
    }

    static void expect_defaults(const device &d)
    {
        EXPECT_EQ(d.forwarding_mode, 1u);
        EXPECT_EQ(d.feature_profile, 1u);
        EXPECT_EQ(d.port_admin_state, 0u);
        EXPECT_EQ(d.micro_seg_mode, 0u);
        EXPECT_EQ(d.jumbo_mtu, 9216u);
        EXPECT_EQ(d.num_uplink_qs, 8u);
        EXPECT_EQ(d.p4_high_perf_qs[0], 0u);
        EXPECT_EQ(d.p4_high_perf_qs[1], 24u);
        EXPECT_EQ(d.oob_uplink_qs[0], 0u);
        EXPECT_EQ(d.oob_uplink_qs[1], 5u);
        EXPECT_FALSE(d.high_buffers_island);
    }

    // Made before SetUp runs and removed with the fixture; GoogleTest builds a new fixture for
    // each test, so files do not carry over.
    sdk::test::temp_dir dir_{"devprofile_test"};
};

// Lists three entries for one array of two and a single entry for the other, to cover both cutting
// off and partly filling.
const char QOS_UPLINK[] = R"({"qos": {"jumbo_mtu": "1500", "p4_high_perf_qs": ["1", "2", "3"],
                                 "oob_uplink_qs": ["7"], "ultra_burst_absorption": "UPLINK"}})";

TEST_F(DeviceTest, NoOrEmptyDeviceFileGivesTheDefaultsWithoutTheQosProfile)
{
    // Were this file read, jumbo_mtu would be 1500 and high_buffers_island true, and
    // expect_defaults would fail.
    write("profiles/qos_profile_default.json", QOS_UPLINK);
    device_ptr none(device::factory(dir() + "/absent.conf"));
    ASSERT_TRUE(none);
    expect_defaults(*none);
    EXPECT_EQ(none->device_file_dir, dir());

    device_ptr empty = load("");
    ASSERT_TRUE(empty);
    expect_defaults(*empty);
}

TEST_F(DeviceTest, PartialFileKeepsTheDefaultsOfWhatItLeavesOut)
{
    device_ptr d = load(R"({"port-admin-state": "PORT_ADMIN_STATE_DISABLE", "mgmt-vlan": "7",
                            "port-admin-state": "0", "unknown": "x"})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->port_admin_state, 1u);    // the first occurrence counts
    EXPECT_EQ(d->mgmt_vlan, 7u);
    EXPECT_EQ(d->forwarding_mode, 1u);
    EXPECT_EQ(d->feature_profile, 1u);
    EXPECT_EQ(d->jumbo_mtu, 9216u);    // no QoS profile file
}

TEST_F(DeviceTest, NamesAndNumbers)
{
    // "SWITCHING" and "3x" are neither a known name nor a whole number and leave the default 1.
    // FEATURE_PROFILE_NONE and "0" both give 0 first and end as 1.
    const struct {
        const char *key;
        const char *value;
        uint32_t device::*field;
        uint32_t want;
    } cases[] = {
        {"feature-profile", "FEATURE_PROFILE_NONE", &device::feature_profile, 1},
        {"feature-profile", "3", &device::feature_profile, 3},
        {"feature-profile", "+3", &device::feature_profile, 3},
        {"feature-profile", "FEATURE_PROFILE_SRIOV", &device::feature_profile, 3},
        {"feature-profile", "0", &device::feature_profile, 1},
        {"forwarding-mode", "FORWARDING_MODE_SWITCH", &device::forwarding_mode, 3},
        {"forwarding-mode", "SWITCHING", &device::forwarding_mode, 1},
        {"forwarding-mode", "3x", &device::forwarding_mode, 1},
        {"micro-seg-mode", "MICRO_SEG_ENABLE", &device::micro_seg_mode, 1},
    };
    for (const auto &c : cases) {
        device_ptr d = load(std::string("{\"") + c.key + "\": \"" + c.value + "\"}");
        ASSERT_TRUE(d) << c.value;
        // unique_ptr has no ->* operator, hence the dereference before .*.
        EXPECT_EQ((*d).*c.field, c.want) << c.key << " " << c.value;
    }
}

TEST_F(DeviceTest, QosProfileIsReadWithItsBounds)
{
    write("profiles/qos_profile_default.json", QOS_UPLINK);
    device_ptr d = load(R"({"config-version": "-2"})");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->config_version, -2);
    EXPECT_EQ(d->jumbo_mtu, 1500u);
    EXPECT_EQ(d->num_uplink_qs, 8u);
    EXPECT_TRUE(d->high_buffers_island);
    // Extra queues are ignored; fewer leave the rest at their defaults.
    EXPECT_EQ(d->p4_high_perf_qs[0], 1u);
    EXPECT_EQ(d->p4_high_perf_qs[1], 2u);
    EXPECT_EQ(d->oob_uplink_qs[0], 7u);
    EXPECT_EQ(d->oob_uplink_qs[1], 5u);

    // The empty arrays have to be there, as a missing one fails the load.
    write("profiles/qos_profile_default.json", R"({"qos": {"p4_high_perf_qs": [],
        "oob_uplink_qs": [], "ultra_burst_absorption": "uplink"}})");
    d = load("{}");
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->high_buffers_island);
}

TEST_F(DeviceTest, QueueCountsBeyondTheirArraysFailTheProfile)
{
    // 4294967295 is the largest uint32_t, so it converts and is then refused by the bound. A count
    // of 0 loads although the array lists two entries, as the two are not compared.
    const struct {
        const char *key;
        const char *count;
        bool loads;
    } cases[] = {
        {"num_p4_high_perf_qs", "2", true},  {"num_p4_high_perf_qs", "0", true},
        {"num_p4_high_perf_qs", "3", false}, {"num_oob_uplink_qs", "2", true},
        {"num_oob_uplink_qs", "3", false},   {"num_oob_uplink_qs", "4294967295", false},
    };
    for (const auto &c : cases) {
        write("profiles/qos_profile_default.json",
              std::string(R"({"qos": {"p4_high_perf_qs": ["0", "24"], "oob_uplink_qs": ["0"], ")") +
                  c.key + "\": \"" + c.count + "\"}}");
        device_ptr d = load("{}");
        EXPECT_EQ(d != nullptr, c.loads) << c.key << " " << c.count;
    }
}

TEST_F(DeviceTest, NamedQosProfile)
{
    write("profiles/qos_profile_burst.json", QOS_UPLINK);
    // No default QoS profile exists in this test, which is not an error; only the named one must
    // be there.
    device_ptr d = load(R"({"profile": {"qos": "burst"}})");
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->high_buffers_island);

    // The first name is well formed but has no file; the second already fails the check of the
    // name.
    EXPECT_FALSE(load(R"({"profile": {"qos": "absent"}})"));
    EXPECT_FALSE(load(R"({"profile": {"qos": "../../etc/x"}})"));
}

TEST_F(DeviceTest, MalformedInputFailsTheProfile)
{
    EXPECT_FALSE(load("{ not json"));
    EXPECT_FALSE(load(R"({"mgmt-vlan": "seven"})"));
    // This JSON is well formed but has no p4_high_perf_qs array, which read_queues requires.
    write("profiles/qos_profile_default.json", R"({"qos": {"jumbo_mtu": "1500"}})");
    EXPECT_FALSE(load("{}"));
}

TEST_F(DeviceTest, BundledProfilesLoad)
{
    // Replaces the scratch directory of SetUp, so that the QoS profile too comes from the bundled
    // configuration.
    setenv("CONFIG_PATH", CONF_DIR, 1);
    device_ptr d(device::factory(std::string(CONF_DIR) + "/device.conf"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->feature_profile, 1u);
    EXPECT_EQ(d->config_version, 1);
    EXPECT_EQ(d->num_p4ig_qs, 25u);
}

}    // namespace
