// The system identity given to the LLDP daemon: the client's argument
// lists, and what a failing client does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "lldp_fixture.hpp"

namespace {

using LldpConfigTest = LldpTest;
using runs_t = std::vector<std::string>;

// The record starts zeroed and at most size - 1 bytes are copied, so sys_name keeps its terminator
// even for a long name.
qdx_device_spec_s
device_spec (const char *name, uint8_t af)
{
    qdx_device_spec_s spec = {};
    strncpy(spec.sys_name, name, sizeof(spec.sys_name) - 1);
    spec.mgmt_ip.af = af;
    return spec;
}

TEST_F(LldpConfigTest, InitSetsNameChassisIdAndDescription)
{
    ASSERT_EQ(core::lldp_config_init(), sdk::SDK_RET_OK);
    EXPECT_EQ(runs(), (runs_t{"-- configure system hostname 00:ae:cd:01:02:0f",
                              "-- configure system chassisid 00:ae:cd:01:02:0f",
                              "-- configure system description Talvenor ZHC DSC2-200 50G"}));
    std::string log = logged();
    EXPECT_NE(log.find("[lldp_config_init:"), std::string::npos);
    // The log line says "name" where the command says "hostname": the two words come from separate
    // columns of the settings table.
    EXPECT_NE(log.find(std::string("Configured LLDP system name ") + FAKE_LLDPCLI +
                       " -- configure system hostname 00:ae:cd:01:02:0f"),
              std::string::npos);
    EXPECT_NE(log.find("Configured LLDP system description "), std::string::npos);
}

TEST_F(LldpConfigTest, InitTriesEverySettingAndReportsAFailingClient)
{
    exit_with(3);
    EXPECT_EQ(core::lldp_config_init(), sdk::SDK_RET_ERR);
    // All three commands run although the first already failed, since lldp_config_init remembers
    // the error and goes on.
    EXPECT_EQ(runs().size(), 3u);
    std::string log = logged();
    EXPECT_NE(log.find("lldp configure system hostname 00:ae:cd:01:02:0f failed with error 3"),
              std::string::npos);
    EXPECT_NE(log.find("lldp configure system description Talvenor ZHC DSC2-200 50G failed "
                       "with error 3"),
              std::string::npos);
    // A failed setting must not also be logged as configured.
    EXPECT_EQ(log.find("Configured"), std::string::npos);
}

// Each case pairs a device record with the exact client runs it must cause. An address family that
// is neither IPv4 nor IPv6, such as QDX_IP_AF_NONE or the 7 of the last case, gives the hostname
// run alone and still returns OK.
TEST_F(LldpConfigTest, UpdateSetsHostNameAndManagementPattern)
{
    const struct {
        const char *name;
        qdx_device_spec_s spec;
        runs_t runs;
    } cases[] = {
        {"IPv4 from a host-order number",
         [] {
             qdx_device_spec_s s = device_spec("card-a", QDX_IP_AF_INET);
             // Byte by byte from the top: c0 is 192, a8 is 168, 0a is 10 and 05 is 5. The code
             // must convert to network order before it formats the address.
             s.mgmt_ip.addr.v4_addr = 0xc0a80a05;
             return s;
         }(),
         {"-- configure system hostname card-a",
          "-- configure system ip management pattern 192.168.10.5"}},
        {"IPv6",
         [] {
             qdx_device_spec_s s = device_spec("card-b", QDX_IP_AF_INET6);
             // Only the first and last of the 16 bytes are set; the zeros between them shorten to
             // "::", giving fd00::1.
             s.mgmt_ip.addr.v6_addr[0] = 0xfd;
             s.mgmt_ip.addr.v6_addr[15] = 0x01;
             return s;
         }(),
         {"-- configure system hostname card-b",
          "-- configure system ip management pattern fd00::1"}},
        {"no system name uses the MAC", device_spec("", QDX_IP_AF_NONE),
         {"-- configure system hostname 00:ae:cd:01:02:0f"}},
        {"a name that looks like an option stays the name", device_spec("-c/etc/x", 7),
         {"-- configure system hostname -c/etc/x"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the runs recorded for the previous case, so the comparison sees this case's only.
        remove(path("runs").c_str());
        EXPECT_EQ(core::lldp_system_config_update(&c.spec), sdk::SDK_RET_OK);
        EXPECT_EQ(runs(), c.runs);
    }
}

TEST_F(LldpConfigTest, UpdateStopsAtTheFirstFailingRun)
{
    // The record has an IPv4 address, so a management pattern command would follow if the hostname
    // run succeeded. Seeing one run proves the early return.
    qdx_device_spec_s spec = device_spec("card-a", QDX_IP_AF_INET);
    exit_with(1);
    EXPECT_EQ(core::lldp_system_config_update(&spec), sdk::SDK_RET_ERR);
    EXPECT_EQ(runs(), runs_t{"-- configure system hostname card-a"});
    EXPECT_NE(logged().find("[lldp_system_config_update:"), std::string::npos);
    EXPECT_NE(logged().find("LLDP configure system hostname card-a failed with error 1"),
              std::string::npos);

    // A client that cannot be started at all.
    core::g_lldpcli_path = path("no-such-lldpcli");
    EXPECT_EQ(core::lldp_system_config_update(&spec), sdk::SDK_RET_ERR);
    // A client that never started is reported with status -1, apart from the exit codes a started
    // one returns.
    EXPECT_NE(logged().find("LLDP configure system hostname card-a failed with error -1"),
              std::string::npos);
}

TEST_F(LldpConfigTest, NoPipelineStateConfiguresNothing)
{
    // Without the API's state there is no MAC address to fall back on, and both functions return
    // before they run the client.
    api::g_qdx_state = nullptr;
    EXPECT_EQ(core::lldp_config_init(), sdk::SDK_RET_ERR);
    // The empty name matters: with a name in the record the update would not need the MAC address
    // and would run the client.
    qdx_device_spec_s spec = device_spec("", QDX_IP_AF_NONE);
    EXPECT_EQ(core::lldp_system_config_update(&spec), sdk::SDK_RET_ERR);
    EXPECT_TRUE(runs().empty());
}

}    // namespace
