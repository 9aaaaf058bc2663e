// The device file's readers and when the set-up has a topology to build.
#include <gtest/gtest.h>

#include "sim_fixture.hpp"

namespace {

using sim_test::DEVICE_FILE;
using sim_test::logged;
using TestCfgTest = sim_test::SimTest;

// Checks the device file readers against the bundled file and against small files written by the
// tests, then checks when sim_setup_wanted asks for a topology. The SimTest fixture gives each
// test a fresh directory, no kept lines and all modes off. The values stored by load_lif_test_cfg
// are not reset with it, as they last as long as the process.
TEST_F(TestCfgTest, LifIdsComeFromTheDevicesByName)
{
    EXPECT_EQ(vamir_app::lif_id_from_test_cfg("zov-host2", DEVICE_FILE), 34u);
    EXPECT_EQ(vamir_app::lif_id_from_test_cfg("zov-intf1", DEVICE_FILE), 37u);

    EXPECT_EQ(vamir_app::lif_id_from_test_cfg("zov-host9", DEVICE_FILE), 0u);
    // The expected path is built with test_cfg_dir() because the logged one goes through
    // "conf/..", unlike the fixture's cfg_dir().
    EXPECT_TRUE(logged("interface zov-host9 not found in json file " + vamir_app::test_cfg_dir() +
                       DEVICE_FILE));
    EXPECT_EQ(vamir_app::lif_id_from_test_cfg("zov-host1", "none.json"), 0u);
    EXPECT_TRUE(logged(vamir_app::test_cfg_dir() + "none.json doesn't exist or not accessible"));

    // The name matches but "lif_id" is missing, so the read throws inside the function and comes
    // back as 0.
    write_device_file("broken.json", "{ \"devices\": [ { \"name\": \"zov-host1\" } ] }");
    EXPECT_EQ(vamir_app::lif_id_from_test_cfg("zov-host1", "broken.json"), 0u);
}

TEST_F(TestCfgTest, LoadKeepsTheRxVlanOfTheLif)
{
    uint32_t value = 7;
    // Needs LIF 33 not to have been loaded earlier in this process.
    EXPECT_FALSE(vamir_app::lif_test_cfg_get("rx_vlan", 33, &value));
    vamir_app::load_lif_test_cfg(33, DEVICE_FILE);
    ASSERT_TRUE(vamir_app::lif_test_cfg_get("rx_vlan", 33, &value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(logged("Loading lif child config for lif 33 first 33"));
    EXPECT_TRUE(logged("Loading lif child config for lif 33 rx_vlan: 1"));

    // A LIF without "rx_vlan" keeps 0; one without an entry keeps nothing.
    write_device_file("novlan.json", R"({"lif": {"40": {"kyv": 1}}})");
    vamir_app::load_lif_test_cfg(40, "novlan.json");
    ASSERT_TRUE(vamir_app::lif_test_cfg_get("rx_vlan", 40, &value));
    EXPECT_EQ(value, 0u);
    vamir_app::load_lif_test_cfg(41, "novlan.json");
    EXPECT_FALSE(vamir_app::lif_test_cfg_get("rx_vlan", 41, &value));
}

TEST_F(TestCfgTest, AppIdIsPassThroughOnlyForKyvOne)
{
    EXPECT_EQ(vamir_app::kyv_app_id_from_test_cfg(33, DEVICE_FILE), 11u);
    EXPECT_EQ(vamir_app::kyv_app_id_from_test_cfg(34, DEVICE_FILE), 1u);
    EXPECT_EQ(vamir_app::kyv_app_id_from_test_cfg(36, DEVICE_FILE), 1u);
    // LIF 35 has an entry without "kyv", which the line checked next tells apart from a LIF with
    // no entry.
    EXPECT_EQ(vamir_app::kyv_app_id_from_test_cfg(35, DEVICE_FILE), 1u);
    EXPECT_TRUE(logged("doesn't have kyv spec for dst lif 35"));
    EXPECT_EQ(vamir_app::kyv_app_id_from_test_cfg(33, "none.json"), 1u);
}

TEST_F(TestCfgTest, SetUpIsWantedOnlyWithATopology)
{
    EXPECT_FALSE(vamir_app::sim_setup_wanted(""));
    EXPECT_FALSE(vamir_app::sim_setup_wanted("none.json"));
    EXPECT_TRUE(vamir_app::sim_setup_wanted(DEVICE_FILE));
    set_modes({.kyv_hw = true});
    EXPECT_TRUE(vamir_app::sim_setup_wanted(""));
    // Each set_modes call replaces all the modes, so multicast is tested here with kyv_hw off
    // again.
    set_modes({.mcast = true});
    EXPECT_TRUE(vamir_app::sim_setup_wanted(""));
}

}    // namespace
