// The LLDP operations against real daemons: the card's three interfaces
// in one network namespace, their peers in another, each side with its
// own daemon.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "lldp_fixture.hpp"
#include "sdk/test/lldp_netns.hpp"

namespace {

class LldpNetnsTest : public LldpTest {
protected:
    static void SetUpTestSuite()
    {
        net_ = sdk::test::lldp_netns::make(LLDP_NETNS, "agentlldp",
                                           {.card_ifs = "zhc0 zhc1 oob_mnic0",
                                            .card_conf = "",
                                            .peer_conf = "configure system hostname peer-switch\n"})
                   .release();
    }
    static void TearDownTestSuite()
    {
        delete net_;
        net_ = nullptr;
    }
    void SetUp() override
    {
        if (net_ == nullptr) {
            GTEST_SKIP() << "network namespaces cannot be made here (needs root and ip netns) or "
                            "the daemons' user can enter neither TMPDIR nor /tmp";
        }
        ASSERT_TRUE(net_->up()) << "the namespaces and daemons did not come up";
        LldpTest::SetUp();
        core::g_lldpcli_path = net_->path("lldpcli-card");
    }

    // The status of interface 1 once its neighbour has been heard and the
    // card's own side announces the system name.
    static bool await_status(qdx_if_lldp_status_s *status, const std::string &sys_name)
    {
        for (int i = 0; i < 300; i++) {
            if (core::interface_lldp_status_get(1, status) == sdk::SDK_RET_OK &&
                std::string(status->neighbor.sys_name) == "peer-switch" &&
                std::string(status->local_if.sys_name) == sys_name) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "last seen: own name \"" << status->local_if.sys_name
                      << "\", neighbour \"" << status->neighbor.sys_name << "\"\n"
                      << net_->logs();
        return false;
    }

    static inline sdk::test::lldp_netns *net_ = nullptr;
};

TEST_F(LldpNetnsTest, ConfiguredIdentityAndBothSidesOfAnInterface)
{
    ASSERT_EQ(core::lldp_config_init(), sdk::SDK_RET_OK) << logged();
    qdx_device_spec_s spec = {};
    strcpy(spec.sys_name, "card-7");
    spec.mgmt_ip.af = QDX_IP_AF_INET;
    spec.mgmt_ip.addr.v4_addr = 0x0a000001;
    ASSERT_EQ(core::lldp_system_config_update(&spec), sdk::SDK_RET_OK) << logged();

    qdx_if_lldp_status_s status = {};
    ASSERT_TRUE(await_status(&status, "card-7")) << logged();
    const qdx_if_lldp_side_s &own = status.local_if;
    EXPECT_STREQ(own.if_name, "zhc1");
    EXPECT_STREQ(own.sys_descr, "Talvenor ZHC DSC2-200 50G");
    EXPECT_STREQ(own.chassis_id, "00:ae:cd:01:02:0f");
    const qdx_if_lldp_side_s &peer = status.neighbor;
    EXPECT_STREQ(peer.if_name, "zhc1");
    EXPECT_EQ(peer.proto_mode, QDX_LLDP_MODE_LLDP);
    EXPECT_NE(peer.router_id, 0u);
    EXPECT_EQ(peer.port_id_type, QDX_LLDP_ID_TYPE_MAC);
    EXPECT_STRNE(peer.port_id, "");
    EXPECT_STREQ(peer.port_descr, "p1");
    EXPECT_GT(peer.ttl, 0u);

    qdx_if_lldp_stats_s stats = {};
    ASSERT_EQ(core::interface_lldp_stats_get(1, &stats), sdk::SDK_RET_OK) << logged();
    EXPECT_GT(stats.tx_count, 0u);
    EXPECT_GT(stats.rx_count, 0u);
}

}    // namespace
