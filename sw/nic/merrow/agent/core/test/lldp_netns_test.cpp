// Both users of the LLDP client against real daemons: the card's three
// interfaces in one network namespace, their peers in another, each side
// with its own daemon. The agent's operations go by interface index, the
// platform's query by interface name.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "lldp_fixture.hpp"
#include "sdk/lib/lldp/lldp.hpp"
#include "sdk/test/lldp_netns.hpp"

namespace {

using namespace std::chrono_literals;

class LldpNetnsTest : public LldpTest {
protected:
    static void SetUpTestSuite()
    {
        net_ = sdk::test::lldp_netns::make(
                   LLDP_NETNS, "lldpnetns",
                   {.card_ifs = "zhc0 zhc1 oob_mnic0",
                    .card_conf = "",
                    .peer_conf = "configure system description \"peer description\"\n"
                                 "configure system hostname peer-switch\n"})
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
    void TearDown() override
    {
        sdk::lib::lldpcli_path = sdk::lib::LLDPCLI_DEFAULT_PATH;
        LldpTest::TearDown();
    }

    // Polls until done() holds, at most 30 s: each daemon hears the other
    // on its own schedule.
    template <typename Fn>
    static bool await(Fn done)
    {
        for (int i = 0; i < 300; i++) {
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The agent's status of interface 1 once its neighbour has been heard
    // and the card's own side announces the system name.
    static bool await_status(qdx_if_lldp_status_s *status, const std::string &sys_name)
    {
        bool seen = await([&] {
            return core::interface_lldp_status_get(1, status) == sdk::SDK_RET_OK &&
                   std::string(status->neighbor.sys_name) == "peer-switch" &&
                   std::string(status->local_if.sys_name) == sys_name;
        });
        if (!seen) {
            ADD_FAILURE() << "last seen: own name \"" << status->local_if.sys_name
                          << "\", neighbour \"" << status->neighbor.sys_name << "\"\n"
                          << net_->logs();
        }
        return seen;
    }

    // The platform query of one end's interface once it hears the other
    // end's name.
    static bool await_query(const char *end, const char *ifname, const std::string &other,
                            sdk::lib::if_lldp_status_s *status)
    {
        sdk::lib::lldpcli_path = net_->path(std::string("lldpcli-") + end);
        return await([&] {
            return sdk::lib::if_lldp_status_get(ifname, status) == sdk::SDK_RET_OK &&
                   std::string(status->neighbor_status.sysname) == other;
        });
    }

    static inline sdk::test::lldp_netns *net_ = nullptr;
};

TEST_F(LldpNetnsTest, AgentConfiguresTheIdentityAndReadsBothSidesOfAnInterface)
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

TEST_F(LldpNetnsTest, PlatformQueryOfEachEnd)
{
    ASSERT_EQ(net_->lldpcli("card", "configure system hostname card"), 0);
    ASSERT_EQ(net_->lldpcli("card", "configure system description 'card description'"), 0);

    sdk::lib::if_lldp_status_s card;
    ASSERT_TRUE(await_query("card", "zhc0", "peer-switch", &card)) << net_->logs();
    // The peer's own record, asked of the peer's daemon once it heard the card.
    sdk::lib::if_lldp_status_s peer;
    ASSERT_TRUE(await_query("peer", "p0", "card", &peer)) << net_->logs();

    const sdk::lib::if_lldp_info_s &n = card.neighbor_status;
    EXPECT_STREQ(n.ifname, "zhc0");
    EXPECT_EQ(n.proto, sdk::lib::LLDP_PROTO_LLDP);
    EXPECT_NE(n.rid, 0u);
    EXPECT_STREQ(n.sysname, peer.local_if_status.sysname);
    EXPECT_STREQ(n.sysdescr, "peer description");
    EXPECT_EQ(n.chassis_id_type, sdk::lib::LLDP_ID_TYPE_MAC);
    EXPECT_STRNE(n.chassis_id, "");
    EXPECT_STREQ(n.chassis_id, peer.local_if_status.chassis_id);
    EXPECT_STRNE(n.port_id, "");
    EXPECT_STREQ(n.port_id, peer.local_if_status.port_id);
    EXPECT_GT(n.ttl, 0u);

    const sdk::lib::if_lldp_info_s &l = card.local_if_status;
    EXPECT_STREQ(l.ifname, "zhc0");
    EXPECT_STREQ(l.sysname, "card");
    EXPECT_STREQ(l.sysdescr, "card description");
    EXPECT_STREQ(l.chassis_id, peer.neighbor_status.chassis_id);

    sdk::lib::lldpcli_path = net_->path("lldpcli-card");
    sdk::lib::if_lldp_stats_s stats = {};
    ASSERT_EQ(sdk::lib::if_lldp_stats_get("zhc0", &stats), sdk::SDK_RET_OK);
    EXPECT_GT(stats.tx, 0u);
    EXPECT_GT(stats.rx, 0u);

    // An interface the daemon does not know: an answer without a neighbour.
    EXPECT_EQ(sdk::lib::if_lldp_status_get("eth9", &card), sdk::SDK_RET_OK);
    EXPECT_STREQ(card.neighbor_status.sysname, "");
}

}    // namespace
