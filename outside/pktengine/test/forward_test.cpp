// The forwarder over the tables that the pipeline's LIFs, filters and
// receive modes leave on the simulated chip, brought up in the test's own
// process as the agent brings it up.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "api/qdx_state.hpp"
#include "lif_filter_fixture.hpp"
#include "pktengine/forward.hpp"
#include "sdk/asic/asic.hpp"
#include "sdk/asic/pd/table_write_count.hpp"
#include "sdk/lib/catalog/catalog.hpp"
#include "sdk/lib/p4/p4_global.hpp"
#include "vamir/p4pd.hpp"

namespace {

using namespace filter_test;
using pktengine::destination_s;
using pktengine::forwarder;
using pktengine::source_s;

constexpr uint16_t LIF_A = FIRST_LIF;
constexpr uint16_t LIF_B = FIRST_LIF + 1;
constexpr uint64_t MAC_A = 0x00AA00000001;
constexpr uint64_t MAC_B = 0x00BB00000002;
constexpr uint64_t UNKNOWN_MAC = 0x00CC00000003;
constexpr uint64_t BROADCAST = 0xFFFFFFFFFFFF;
constexpr uint64_t UNKNOWN_MCAST = 0x01005E0000FF;
constexpr uint32_t NO_VLAN = 0xFFFF;

// An Ethernet frame to the MAC, tagged with the VLAN unless NO_VLAN.
std::vector<uint8_t>
frame_to (uint64_t dmac, uint32_t vlan = NO_VLAN)
{
    std::vector<uint8_t> f;
    for (int i = 5; i >= 0; i--) {
        f.push_back(static_cast<uint8_t>(dmac >> (8 * i)));
    }
    for (uint8_t b : {0x02, 0, 0, 0, 0, 0x99}) {
        f.push_back(b);
    }
    if (vlan != NO_VLAN) {
        f.insert(f.end(), {0x81, 0x00, static_cast<uint8_t>(vlan >> 8),
                           static_cast<uint8_t>(vlan)});
    }
    f.insert(f.end(), {0x08, 0x00});
    f.resize(f.size() + 46, 0);
    return f;
}

source_s
from_uplink (void)
{
    return {false, sdk::lib::catalog::ifindex_to_logical_port(UPLINK)};
}

source_s
from_lif (uint16_t lif)
{
    return {true, lif};
}

// What a destination list says, in a form a case can state: host LIFs by
// id, the uplink as UPLINK_DST.
constexpr uint32_t UPLINK_DST = 0xFFFFFFFF;

std::vector<uint32_t>
where (const std::vector<destination_s> &dsts)
{
    const uint32_t tm_port = api::g_qdx_state->catalog()->ifindex_to_tm_port(UPLINK);
    std::vector<uint32_t> out;
    for (const destination_s &d : dsts) {
        EXPECT_TRUE(d.to_host || d.tm_port == tm_port) << "tm port " << d.tm_port;
        out.push_back(d.to_host ? d.lif : UPLINK_DST);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<uint32_t>
forwarded (forwarder &fwd, const source_s &src, uint64_t dmac, uint32_t vlan = NO_VLAN)
{
    std::vector<uint8_t> f = frame_to(dmac, vlan);
    return where(fwd.forward(src, f.data(), f.size()));
}

struct case_s {
    const char *what;
    source_s src;
    uint64_t dmac;
    std::vector<uint32_t> to;
};

void
expect_cases (forwarder &fwd, const std::vector<case_s> &cases)
{
    for (const case_s &c : cases) {
        EXPECT_EQ(forwarded(fwd, c.src, c.dmac), c.to) << c.what;
    }
}

// The agent as a process of its own, which runs its steps one at a time
// when asked, and tells whether each one passed.
class agent_process {
public:
    explicit agent_process(std::vector<std::function<void()>> steps)
    {
        if (pipe(ask_) != 0 || pipe(told_) != 0) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            for (auto &step : steps) {
                char c;
                if (read(ask_[0], &c, 1) != 1) {
                    _exit(1);
                }
                step();
                char passed = !::testing::Test::HasFailure();
                if (write(told_[1], &passed, 1) != 1 || !passed) {
                    _exit(1);
                }
            }
            _exit(0);
        }
    }
    ~agent_process()
    {
        close(ask_[1]);
        if (pid_ > 0) {
            waitpid(pid_, nullptr, 0);
        }
    }

    bool step(void)
    {
        char c = 1, passed = 0;
        return pid_ > 0 && write(ask_[1], &c, 1) == 1 && read(told_[0], &passed, 1) == 1 &&
               passed;
    }

private:
    int ask_[2] = {-1, -1};
    int told_[2] = {-1, -1};
    pid_t pid_ = -1;
};

class ForwardTest : public LifFilterTest {
protected:
    // Two host LIFs with a unicast MAC each (in their native VLAN), a
    // shared multicast MAC, the first receiving broadcast; fn gets the
    // forwarder.
    template <typename Fn>
    void on_two_lifs(Fn fn)
    {
        on_uplink([&](uint16_t) {
            vamir_lif_impl *a = create_lif(LIF_A);
            vamir_lif_impl *b = create_lif(LIF_B);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(a->add_mac(MAC_A, false), sdk::SDK_RET_OK);
            ASSERT_EQ(b->add_mac(MAC_B, false), sdk::SDK_RET_OK);
            ASSERT_EQ(a->add_mac(MCAST_MAC, false), sdk::SDK_RET_OK);
            ASSERT_EQ(b->add_mac(MCAST_MAC, false), sdk::SDK_RET_OK);
            ASSERT_EQ(a->upd_rxmode(true, false, false, false), sdk::SDK_RET_OK);
            std::unique_ptr<forwarder> fwd = forwarder::factory();
            ASSERT_NE(fwd, nullptr);
            fn(*fwd, a, b);
        });
    }
};

TEST_F(ForwardTest, UplinkFramesReachTheLifsTheirFiltersAndModesName)
{
    on_two_lifs([](forwarder &fwd, vamir_lif_impl *, vamir_lif_impl *) {
        expect_cases(fwd, {
                              {"registered MAC", from_uplink(), MAC_A, {LIF_A}},
                              {"other registered MAC", from_uplink(), MAC_B, {LIF_B}},
                              {"registered multicast", from_uplink(), MCAST_MAC, {LIF_A, LIF_B}},
                              {"broadcast", from_uplink(), BROADCAST, {LIF_A}},
                              {"unknown unicast", from_uplink(), UNKNOWN_MAC, {}},
                              {"unknown multicast", from_uplink(), UNKNOWN_MCAST, {}},
                          });
    });
}

TEST_F(ForwardTest, HostFramesLeaveByTheUplinkOrReachTheOtherLif)
{
    on_two_lifs([](forwarder &fwd, vamir_lif_impl *, vamir_lif_impl *b) {
        ASSERT_EQ(b->upd_rxmode(true, false, false, false), sdk::SDK_RET_OK);
        expect_cases(fwd, {
                              {"other LIF's MAC", from_lif(LIF_A), MAC_B, {LIF_B}},
                              {"own MAC", from_lif(LIF_A), MAC_A, {}},
                              {"unknown unicast", from_lif(LIF_A), UNKNOWN_MAC, {UPLINK_DST}},
                              {"broadcast", from_lif(LIF_A), BROADCAST, {LIF_B, UPLINK_DST}},
                              {"multicast", from_lif(LIF_B), MCAST_MAC, {LIF_A, UPLINK_DST}},
                          });
    });
}

// One promiscuous LIF takes the uplink's unknown unicast at its lport; with
// two, the segment's unknown-unicast list reaches both.
TEST_F(ForwardTest, PromiscuousLifsTakeUnknownUnicast)
{
    on_two_lifs([](forwarder &fwd, vamir_lif_impl *a, vamir_lif_impl *b) {
        ASSERT_EQ(a->upd_rxmode(true, false, true, false), sdk::SDK_RET_OK);
        expect_cases(fwd, {
                              {"one promiscuous", from_uplink(), UNKNOWN_MAC, {LIF_A}},
                              {"from the promiscuous one", from_lif(LIF_A), UNKNOWN_MAC,
                               {UPLINK_DST}},
                              {"from the other", from_lif(LIF_B), UNKNOWN_MAC,
                               {LIF_A, UPLINK_DST}},
                          });
        ASSERT_EQ(b->upd_rxmode(false, false, true, false), sdk::SDK_RET_OK);
        expect_cases(fwd, {
                              {"two promiscuous", from_uplink(), UNKNOWN_MAC, {LIF_A, LIF_B}},
                              {"registered MAC still", from_uplink(), MAC_B, {LIF_B}},
                          });
        ASSERT_EQ(a->upd_rxmode(true, false, false, false), sdk::SDK_RET_OK);
        ASSERT_EQ(b->upd_rxmode(false, false, false, false), sdk::SDK_RET_OK);
        expect_cases(fwd, {{"none promiscuous", from_uplink(), UNKNOWN_MAC, {}}});
    });
}

// The snapshot of registered MACs follows the table's write counter: a
// filter deleted after a frame was forwarded stops the next one.
TEST_F(ForwardTest, DeletedFilterStopsDeliveryAtTheNextFrame)
{
    on_two_lifs([](forwarder &fwd, vamir_lif_impl *a, vamir_lif_impl *) {
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_A), std::vector<uint32_t>{LIF_A});
        const uint64_t writes = sdk::asic::pd::asicpd_table_write_count(P4TBL_ID_REGISTERED_MAC);
        ASSERT_EQ(a->del_mac(MAC_A, true), sdk::SDK_RET_OK);
        EXPECT_GT(sdk::asic::pd::asicpd_table_write_count(P4TBL_ID_REGISTERED_MAC), writes);
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_A), std::vector<uint32_t>{});
        ASSERT_EQ(a->add_mac(MAC_A, true), sdk::SDK_RET_OK);
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_A), std::vector<uint32_t>{LIF_A});
    });
}

// The engine's process loads the table maps and the memory partition
// itself and reads what the agent's process programs, also a filter that
// the agent deletes after the engine last read the table.
TEST_F(ForwardTest, EngineProcessFollowsWhatTheAgentProcessProgrammed)
{
    in_own_process([] {
        vamir_lif_impl *a = nullptr;
        agent_process agent({
            [&] {
                lif_test::bring_up();
                create_uplink();
                a = create_lif(LIF_A);
                ASSERT_NE(a, nullptr);
                ASSERT_EQ(a->add_mac(MAC_A, false), sdk::SDK_RET_OK);
            },
            [&] { ASSERT_EQ(a->del_mac(MAC_A, true), sdk::SDK_RET_OK); },
        });
        ASSERT_TRUE(agent.step());
        std::unique_ptr<forwarder> fwd = forwarder::factory();
        ASSERT_NE(fwd, nullptr);
        std::vector<uint8_t> f = frame_to(MAC_A);
        std::vector<destination_s> dsts = fwd->forward(from_uplink(), f.data(), f.size());
        ASSERT_EQ(dsts.size(), 1u);
        EXPECT_TRUE(dsts[0].to_host);
        EXPECT_EQ(dsts[0].lif, LIF_A);
        ASSERT_TRUE(agent.step());
        EXPECT_TRUE(fwd->forward(from_uplink(), f.data(), f.size()).empty());
    });
}

// A tagged frame enters its VLAN's segment through vlan_mapping; a VLAN
// without one stays in the uplink's base segment. The LIF's strip setting
// comes with each copy.
TEST_F(ForwardTest, TaggedFramesFollowTheirVlansSegment)
{
    on_two_lifs([](forwarder &fwd, vamir_lif_impl *a, vamir_lif_impl *) {
        ASSERT_EQ(a->add_vlan(10, true), sdk::SDK_RET_OK);
        ASSERT_EQ(a->upd_vlanoff(true, false), sdk::SDK_RET_OK);
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_A, 10), std::vector<uint32_t>{LIF_A});
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_A, 0), std::vector<uint32_t>{LIF_A});
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_A, 20), std::vector<uint32_t>{});
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_B, 10), std::vector<uint32_t>{});
        std::vector<uint8_t> f = frame_to(MAC_A, 10);
        std::vector<destination_s> dsts = fwd.forward(from_uplink(), f.data(), f.size());
        ASSERT_EQ(dsts.size(), 1u);
        EXPECT_TRUE(dsts[0].vlan_strip);

        // The LIF out of VLAN 10, the VLAN's segment goes and with it the
        // mapping: the tag no longer leads to the LIF.
        ASSERT_EQ(a->del_vlan(10, true, true), sdk::SDK_RET_OK);
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_A, 10), std::vector<uint32_t>{});
        EXPECT_EQ(forwarded(fwd, from_uplink(), MAC_A), std::vector<uint32_t>{LIF_A});
    });
}

TEST_F(ForwardTest, UnknownSourcesAndBrokenFramesGoNowhere)
{
    on_two_lifs([](forwarder &fwd, vamir_lif_impl *, vamir_lif_impl *) {
        std::vector<uint8_t> f = frame_to(MAC_A);
        std::vector<uint8_t> tagged = frame_to(MAC_A, 10);
        const struct {
            const char *what;
            source_s src;
            size_t len;
            const uint8_t *frame;
        } cases[] = {
            {"LIF never created", from_lif(LIF_B + 1), f.size(), f.data()},
            {"uplink's port named as a LIF", {true, from_uplink().id}, f.size(), f.data()},
            {"LIF named as an uplink", {false, LIF_B}, f.size(), f.data()},
            {"id past the table", from_lif(0xFFFF), f.size(), f.data()},
            {"shorter than a header", from_uplink(), 13, f.data()},
            {"tag cut short", from_uplink(), 16, tagged.data()},
            {"no frame", from_uplink(), f.size(), nullptr},
        };
        for (const auto &c : cases) {
            EXPECT_TRUE(fwd.forward(c.src, c.frame, c.len).empty()) << c.what;
        }
    });
}

// The RSS of a LIF as the card writes it: table 137's entry (key last byte
// first) and the indirection table at its place in card memory.
TEST_F(ForwardTest, LifRssReadsBackFromTheChip)
{
    on_two_lifs([](forwarder &fwd, vamir_lif_impl *, vamir_lif_impl *) {
        pktengine::rss_params_s params;
        EXPECT_FALSE(fwd.rss(LIF_A, &params));

        uint8_t entry[44] = {};
        entry[1] = pktengine::RSS_TYPE_IPV4 | pktengine::RSS_TYPE_IPV4_TCP;
        for (uint32_t i = 0; i < pktengine::RSS_KEY_SIZE; i++) {
            entry[2 + pktengine::RSS_KEY_SIZE - 1 - i] = static_cast<uint8_t>(0x40 + i);
        }
        ASSERT_EQ(p4pd_global_entry_write(137, LIF_A, nullptr, nullptr, entry, false),
                  P4PD_SUCCESS);
        uint64_t base = (sdk::asic::asic_get_mem_addr("rss_indir_table") + 0x80000) &
                        ~uint64_t(0x7FFFF);
        uint8_t indir[256];
        for (uint32_t i = 0; i < 128; i++) {
            indir[2 * i] = i % 2;
            indir[2 * i + 1] = static_cast<uint8_t>(i % 4);
        }
        ASSERT_EQ(sdk::asic::asic_mem_write(base + LIF_A * 256, indir, sizeof(indir)),
                  sdk::SDK_RET_OK);

        ASSERT_TRUE(fwd.rss(LIF_A, &params));
        EXPECT_EQ(params.types, pktengine::RSS_TYPE_IPV4 | pktengine::RSS_TYPE_IPV4_TCP);
        for (uint32_t i = 0; i < pktengine::RSS_KEY_SIZE; i++) {
            EXPECT_EQ(params.key[i], 0x40 + i) << "key byte " << i;
        }
        for (uint32_t i = 0; i < 128; i++) {
            EXPECT_EQ(params.enabled[i], i % 2 == 1) << "bucket " << i;
            EXPECT_EQ(params.queue[i], i % 4) << "bucket " << i;
        }
        EXPECT_FALSE(fwd.rss(LIF_B, &params));
        EXPECT_FALSE(fwd.rss(sdk::asic::pd::ASICPD_MAX_LIFS, &params));
    });
}

}    // namespace
