// A LIF's link state: the rules it follows, the status block and its host
// copy, and the events it posts on its notify queue.
#include <gtest/gtest.h>

#include "eth_lif_fixture.hpp"
#include "rareva/vorta_qcmds.hpp"

namespace devemu_test {
namespace {

// Feeds port events to LIF 0 and checks the link state it derives, the status block it writes on
// the card, and the events it posts on its notify queue. Port status, proxy and provider admin
// states, and the device's VF and upgrade flags together decide the state. A link event for the
// LIF's port rewrites the block under a new event id, but only a change of state is posted. Posts
// and host copies are counted from a shared call record, so where a test or helper restarts that
// record decides what is counted.
constexpr uint64_t HOST_STATUS = 0x50000;

// Starts from an initialised LIF with both admin states up, so the port alone decides the link
// unless a test changes more.
class EthLifLinkTest : public EthLifTest {
protected:
    void SetUp() override
    {
        EthLifTest::SetUp();
        make_lifs(&api_);
        EthLif &l = lif(0);
        l.lif_pstate->state = LIF_STATE_INIT;
        l.lif_pstate->provider_admin_state = LIF_ADMIN_STATE_UP;
        l.lif_pstate->proxy_admin_state = LIF_ADMIN_STATE_UP;
        callrecord::log_start();
        api_.calls.clear();
    }
    // Port 1 is the uplink port in the fixture's spec; an event for another port is not this
    // LIF's.
    void link_event(uint8_t oper, uint32_t port = 1, uint32_t speed = 100000)
    {
        sdk::platform::port_status_s st{};
        st.id = port;
        st.speed = speed;
        st.status = oper;
        lif(0).LinkEventHandler(&st);
    }
    // Reads the block from card memory, not from the LIF's own record. The tests use the event id
    // at byte 0, link status at 10, speed at 12 and the count of downs at 16.
    std::vector<uint8_t> card_status()
    {
        std::vector<uint8_t> b(64);
        sdk::lib::pal_mem_rd(lif(0).lif_status_addr, b.data(), b.size(), 0);
        return b;
    }
    // Copies the bytes out, so the offset need not be aligned for T; the value must lie wholly
    // inside the vector.
    template <typename T>
    static T at(const std::vector<uint8_t> &b, size_t off)
    {
        T v;
        memcpy(&v, b.data() + off, sizeof(v));
        return v;
    }
    // Counts posts since the last callrecord::log_start, which notify_on also calls.
    size_t posts() { return callrecord::calls("NotifyQ::Post").size(); }
    // The notify queue set up as the driver's Q_INIT does.
    void notify_on()
    {
        // The queue states must be in place before Q_INIT is sent.
        program_queues(lif(0));
        vorta_q_init_cmd c{};
        c.opcode = VORTA_CMD_Q_INIT;
        c.type = VORTA_QTYPE_NOTIFYQ;
        c.flags = VORTA_QINIT_F_ENA;
        c.ring_size = 4;
        c.ring_base = 0x60000;
        vorta_q_init_comp comp{};
        ASSERT_EQ(lif(0).CmdHandler(&c, nullptr, &comp, nullptr), VORTA_RC_SUCCESS);
        callrecord::log_start();
    }
};

// Runs one port event per row. Admin state 1 is down, 2 is up and 3 is auto. A VF whose proxy
// state is up keeps its link when the port goes down, except while the device is quiesced for an
// upgrade, when it follows the port again.
TEST_F(EthLifLinkTest, TheStateFollowsItsRules)
{
    const uint8_t UP = VORTA_PORT_OPER_STATUS_UP, DOWN = VORTA_PORT_OPER_STATUS_DOWN;
    struct {
        const char *name;
        bool vf, upgrade;
        uint32_t proxy, provider;
        uint8_t port;
        uint32_t state;
    } cases[] = {
        {"host, port up", false, false, 2, 2, UP, LIF_STATE_UP},
        {"host, port down", false, false, 2, 2, DOWN, LIF_STATE_DOWN},
        {"host, provider down", false, false, 2, 1, UP, LIF_STATE_DOWN},
        {"vf proxy up, port down", true, false, 2, 2, DOWN, LIF_STATE_UP},
        {"vf proxy auto, port up", true, false, 3, 2, UP, LIF_STATE_UP},
        {"vf proxy auto, port down", true, false, 3, 2, DOWN, LIF_STATE_DOWN},
        {"vf proxy down, port up", true, false, 1, 2, UP, LIF_STATE_DOWN},
        {"vf proxy up, upgrade, port down", true, true, 2, 2, DOWN, LIF_STATE_DOWN},
    };
    EthLif &l = lif(0);
    for (const auto &c : cases) {
        spec_->vf = c.vf;
        eth_->upgrade_quiesced = c.upgrade;
        // Starts each row from INIT, so the result does not depend on the state the row before
        // left.
        l.lif_pstate->state = LIF_STATE_INIT;
        l.lif_pstate->proxy_admin_state = c.proxy;
        l.lif_pstate->provider_admin_state = c.provider;
        link_event(c.port);
        EXPECT_EQ(l.lif_pstate->state, c.state) << c.name;
        // The block encodes the link as 1 for up and 2 for down; 0 appears only after a device
        // reset.
        EXPECT_EQ(at<uint16_t>(card_status(), 10), c.state == LIF_STATE_UP ? 1 : 2) << c.name;
    }
    spec_->vf = 0;
    eth_->upgrade_quiesced = false;

    // Before initialisation nothing changes.
    l.lif_pstate->state = LIF_STATE_CREATED;
    // A LIF still in CREATED has no link to work out, so the call fails and the state is kept.
    EXPECT_EQ(l.SetLifLinkState(), VORTA_RC_ERROR);
    EXPECT_EQ(l.lif_pstate->state, uint32_t(LIF_STATE_CREATED));
}

TEST_F(EthLifLinkTest, LinkEventsRewriteTheBlockAndPostOnChange)
{
    EthLif &l = lif(0);
    l.lif_pstate->host_lif_status_addr = HOST_STATUS;
    // Also restarts the call record, so the posts and copies counted below come from the link
    // events alone.
    notify_on();
    link_event(VORTA_PORT_OPER_STATUS_UP);
    link_event(VORTA_PORT_OPER_STATUS_UP);
    // Two rewrites, two ids, one event.
    auto block = card_status();
    EXPECT_EQ(at<uint64_t>(block, 0), 2u);
    EXPECT_EQ(at<uint32_t>(block, 12), 100000u);
    EXPECT_EQ(posts(), 1u);
    // Each rewrite is copied to the host (the copy engine starts at LIF_INIT).
    EXPECT_EQ(callrecord::calls("edma_q_copy").size(), 2u);
    // The device API is told of the state on both events, even though the second changed nothing.
    EXPECT_EQ(api_.calls, (std::vector<std::string>{"lif_upd_state(70, 1)",
                                                    "lif_upd_state(70, 1)"}));

    // Only UP to DOWN counts; another port's event changes nothing.
    link_event(VORTA_PORT_OPER_STATUS_DOWN);
    link_event(VORTA_PORT_OPER_STATUS_DOWN);
    link_event(VORTA_PORT_OPER_STATUS_UP, 5);
    block = card_status();
    // One down is counted for two DOWN events, while the id goes from 2 to 4 because both rewrote
    // the block. The port 5 event added no id and no post.
    EXPECT_EQ(at<uint16_t>(block, 16), 1u);
    EXPECT_EQ(at<uint64_t>(block, 0), 4u);
    EXPECT_EQ(posts(), 2u);
}

// A link event takes an id even with no notify queue, since it rewrites the status block. A
// transceiver event takes one only when it can be posted.
TEST_F(EthLifLinkTest, WithoutNotifyNoEventIsPosted)
{
    EthLif &l = lif(0);
    link_event(VORTA_PORT_OPER_STATUS_UP);
    EXPECT_EQ(l.lif_pstate->state, uint32_t(LIF_STATE_UP));
    EXPECT_EQ(posts(), 0u);
    sdk::platform::port_status_s st{};
    st.id = 1;
    l.XcvrEventHandler(&st);
    EXPECT_EQ(uint64_t(l.lif_pstate->eid), 1u) << "a transceiver event takes no id";
    EXPECT_EQ(posts(), 0u);

    notify_on();
    l.XcvrEventHandler(&st);
    // Id 1 went to the link event, so the first transceiver event that is posted gets 2.
    EXPECT_EQ(uint64_t(l.lif_pstate->eid), 2u);
    EXPECT_EQ(posts(), 1u);
}

TEST_F(EthLifLinkTest, DeviceResetClearsTheLinkAndPostsReset)
{
    EthLif &l = lif(0);
    notify_on();
    link_event(VORTA_PORT_OPER_STATUS_UP);
    // Drops the post made by the link coming up, leaving only the reset event to count.
    callrecord::log_start();
    EXPECT_EQ(l.SendDeviceReset(), VORTA_RC_SUCCESS);
    auto block = card_status();
    EXPECT_EQ(at<uint16_t>(block, 10), 0u);
    EXPECT_EQ(at<uint32_t>(block, 12), 0u);
    // The reset clears status and speed in the block but leaves the LIF's state alone, as the log
    // line with the same state on both sides shows.
    EXPECT_EQ(l.lif_pstate->state, uint32_t(LIF_STATE_UP));
    EXPECT_EQ(posts(), 1u);
    const std::string up = EthLif::lif_state_to_str(LIF_STATE_UP);
    EXPECT_EQ(log_.count("eth0: " + up + " + RESET => " + up), 1u);
}

TEST_F(EthLifLinkTest, TheLifSignalReachesItsLif)
{
    EthLif &l = lif(0);
    api_.calls.clear();
    sdk::platform::port_status_s st{};
    st.id = 1;
    st.status = VORTA_PORT_OPER_STATUS_UP;
    DeviceManager::lif_signal(&st, LIF_BASE + 1);
    EXPECT_EQ(l.lif_pstate->state, uint32_t(LIF_STATE_INIT)) << "another LIF's event";
    // No port object: dropped with an error.
    DeviceManager::lif_signal(&st, LIF_BASE);
    EXPECT_EQ(l.lif_pstate->state, uint32_t(LIF_STATE_INIT));
    // One error for each of the two signals: the first went to LIF 1 and the second to LIF 0.
    EXPECT_EQ(log_.count("eth0: No port object found"), 2u) << "both LIFs have none";
}

}    // namespace
}    // namespace devemu_test
