// The queries against real LLDP daemons: two network namespaces joined by
// a veth pair, one daemon on each end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "sdk/lib/lldp/lldp.hpp"
#include "sdk/test/lldp_netns.hpp"

using namespace sdk::lib;

namespace {

// One pair of daemons for the suite: a neighbour takes a few seconds to
// be heard.
class LldpNetnsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        net_ = sdk::test::lldp_netns::make(
                   LLDP_NETNS, "lldpnetns",
                   {.card_ifs = "",
                    .card_conf = "configure system description \"card description\"\n"
                                 "configure system hostname card\n",
                    .peer_conf = "configure system description \"peer description\"\n"
                                 "configure system hostname peer\n"})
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
            GTEST_SKIP() << "network namespaces cannot be made here, or the daemons' user can "
                            "enter neither TMPDIR nor /tmp";
        }
        ASSERT_TRUE(net_->up()) << "the namespaces and daemons did not come up";
    }
    void TearDown() override { lldpcli_path = LLDPCLI_DEFAULT_PATH; }

    static std::string path(const char *file) { return net_->path(file); }
    // One end's view once the other end's announcement has arrived there:
    // each daemon hears the other on its own schedule.
    static bool await_neighbour(if_lldp_status_s *status, const char *end = "card",
                                const char *other = "peer")
    {
        lldpcli_path = path((std::string("lldpcli-") + end).c_str());
        // The card's interface and its veth peer.
        const char *ifname = std::string(end) == "card" ? "eth0" : "p0";
        for (int i = 0; i < 150; i++) {
            if (if_lldp_status_get(ifname, status) == sdk::SDK_RET_OK &&
                std::string(status->neighbor_status.sysname) == other) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    static inline sdk::test::lldp_netns *net_ = nullptr;
};

TEST_F(LldpNetnsTest, CardEndSeesThePeerDaemon)
{
    if_lldp_status_s card;
    ASSERT_TRUE(await_neighbour(&card)) << net_->logs();

    // The peer's own record, asked of the peer's daemon once it heard the card.
    if_lldp_status_s peer;
    ASSERT_TRUE(await_neighbour(&peer, "peer", "card")) << net_->logs();

    const if_lldp_info_s &n = card.neighbor_status;
    EXPECT_STREQ(n.ifname, "eth0");
    EXPECT_EQ(n.proto, LLDP_PROTO_LLDP);
    EXPECT_NE(n.rid, 0u);
    EXPECT_STREQ(n.sysname, peer.local_if_status.sysname);
    EXPECT_STREQ(n.sysdescr, "peer description");
    EXPECT_EQ(n.chassis_id_type, LLDP_ID_TYPE_MAC);
    EXPECT_STRNE(n.chassis_id, "");
    EXPECT_STREQ(n.chassis_id, peer.local_if_status.chassis_id);
    EXPECT_STRNE(n.port_id, "");
    EXPECT_STREQ(n.port_id, peer.local_if_status.port_id);
    EXPECT_GT(n.ttl, 0u);

    const if_lldp_info_s &l = card.local_if_status;
    EXPECT_STREQ(l.ifname, "eth0");
    EXPECT_STREQ(l.sysname, "card");
    EXPECT_STREQ(l.sysdescr, "card description");
    EXPECT_STREQ(l.chassis_id, peer.neighbor_status.chassis_id);

    if_lldp_stats_s stats = {};
    lldpcli_path = path("lldpcli-card");
    ASSERT_EQ(if_lldp_stats_get("eth0", &stats), sdk::SDK_RET_OK);
    EXPECT_GT(stats.tx, 0u);
    EXPECT_GT(stats.rx, 0u);
}

TEST_F(LldpNetnsTest, AnInterfaceTheDaemonLacks)
{
    if_lldp_status_s card;
    ASSERT_TRUE(await_neighbour(&card)) << net_->logs();
    EXPECT_EQ(if_lldp_status_get("eth9", &card), sdk::SDK_RET_OK);
    EXPECT_STREQ(card.neighbor_status.sysname, "");
}

}    // namespace
