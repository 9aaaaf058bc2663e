// A LIF's receive modes, trunk mode, VLAN strip and reset, read back from
// the simulated chip.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "callrecord/callrecord.hpp"
#include "chipsim/chipsim.hpp"
#include "lif_filter_fixture.hpp"

namespace {

using namespace filter_test;
using if_test::logged;

// All-multicast mode hands the multicast filters to the unknown-multicast
// lists: their entries go while it is on, the filters stay.
TEST_F(LifFilterTest, AllMulticastUnprogramsMulticastFilters)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *lif = create_lif(FIRST_LIF);
        ASSERT_NE(lif, nullptr);
        ASSERT_EQ(lif->add_mac(MCAST_MAC, false), sdk::SDK_RET_OK);
        ASSERT_EQ(lif->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
        const uint32_t umc_list = segment(0)->repl_base() + 1;

        ASSERT_EQ(lif->upd_rxmode(false, true, false, false), sdk::SDK_RET_OK);
        EXPECT_FALSE(rmac_entry(MCAST_MAC, 0).has_value());
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 0).has_value());
        EXPECT_EQ(macs_of(lif).size(), 2u);
        EXPECT_TRUE(has_lport(umc_list, lif->lport()));
        // Unchanged modes with another trunk flag change nothing.
        EXPECT_EQ(lif->upd_rxmode(false, true, false, true), sdk::SDK_RET_OK);
        EXPECT_FALSE(lif->is_trunk());

        ASSERT_EQ(lif->upd_rxmode(false, false, false, false), sdk::SDK_RET_OK);
        auto entry = rmac_entry(MCAST_MAC, 0);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->dst_pinned_lport, 1);
        EXPECT_FALSE(has_lport(umc_list, lif->lport()));
    });
}

// Host LIFs skip the uplink's unknown unicast while at most one of them is
// promiscuous; that one alone keeps the skip.
TEST_F(LifFilterTest, PromiscuousLifsSetTheUplinkSkipFlag)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *first = create_lif(FIRST_LIF);
        vamir_lif_impl *second = create_lif(FIRST_LIF + 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(first->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
        const uint32_t uuc_list = segment(0)->repl_base() + 2;
        auto skip = [](uint16_t id) {
            return lif_test::lif_mapping_at(id).action_params.lif_mapping.skip_ukuc_repl;
        };
        struct step_s {
            vamir_lif_impl *lif;
            bool prom;
            uint8_t first_skip, second_skip;
        };
        const step_s steps[] = {
            {first, true, 1, 0},
            {second, true, 0, 0},
            {first, false, 0, 1},
            {second, false, 1, 1},
        };
        for (const step_s &s : steps) {
            SCOPED_TRACE(testing::Message() << s.lif->id() << " prom " << s.prom);
            ASSERT_EQ(s.lif->upd_rxmode(false, false, s.prom, false), sdk::SDK_RET_OK);
            EXPECT_EQ(skip(FIRST_LIF), s.first_skip);
            EXPECT_EQ(skip(FIRST_LIF + 1), s.second_skip);
        }
        // The first LIF's segment sent it unknown unicast only meanwhile.
        EXPECT_FALSE(has_lport(uuc_list, first->lport()));
        ASSERT_EQ(first->update_recprom(true), sdk::SDK_RET_OK);
        EXPECT_TRUE(has_lport(uuc_list, first->lport()));
    });
}

// A mode that one of the LIF's segments refuses is left as it was in all
// of them; all-multicast mode also gives its multicast filters back.
TEST_F(LifFilterTest, RefusedModeChangeIsPutBack)
{
    struct mode_s {
        const char *name;
        uint32_t list;    // of the segment's three
        bool b, m;
        std::function<bool(vamir_lif_impl *)> mode;
        const char *message;
    };
    const mode_s modes[] = {
        {"broadcast", 0, true, false, [](vamir_lif_impl *l) { return l->broadcast(); },
         "Failed to update bcast replication"},
        {"all-multicast", 1, false, true, [](vamir_lif_impl *l) { return l->all_multicast(); },
         "Failed to update unknown mcast replication"},
    };
    for (const mode_s &c : modes) {
        SCOPED_TRACE(c.name);
        on_uplink([&c](uint16_t) {
            vamir_lif_impl *lif = create_lif(FIRST_LIF);
            ASSERT_NE(lif, nullptr);
            ASSERT_EQ(lif->add_vlan(10, true), sdk::SDK_RET_OK);
            ASSERT_EQ(lif->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
            ASSERT_EQ(lif->add_mac(MCAST_MAC, false), sdk::SDK_RET_OK);
            // VLAN 10's list already holds the LIF's replication.
            uint8_t repl[8] = {};
            uint64_t word = uint64_t(lif->lport()) << 50;
            memcpy(repl, &word, sizeof(repl));
            ASSERT_EQ(met_table()->insert_replication(segment(10)->repl_base() + c.list, repl),
                      sdk::SDK_RET_OK);

            EXPECT_EQ(lif->upd_rxmode(c.b, c.m, false, false), sdk::SDK_RET_ERR);
            EXPECT_FALSE(c.mode(lif));
            EXPECT_FALSE(has_lport(segment(0)->repl_base() + c.list, lif->lport()));
            EXPECT_TRUE(logged(c.message));
            EXPECT_TRUE(rmac_entry(MCAST_MAC, 0).has_value());
            EXPECT_TRUE(rmac_entry(MCAST_MAC, 10).has_value());
        });
    }
}

// A trunk LIF receives on the uplink's base segment and every VLAN segment
// of the uplink; its driver's VLANs wait aside until it leaves.
TEST_F(LifFilterTest, TrunkFollowsTheUplinkSegments)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *other = create_lif(FIRST_LIF + 1);
        vamir_lif_impl *lif = create_lif(FIRST_LIF);
        ASSERT_NE(other, nullptr);
        ASSERT_NE(lif, nullptr);
        ASSERT_EQ(other->add_vlan(20, true), sdk::SDK_RET_OK);
        ASSERT_EQ(other->add_mac(UCAST_MAC + 1, false), sdk::SDK_RET_OK);
        ASSERT_EQ(lif->add_vlan(10, true), sdk::SDK_RET_OK);
        ASSERT_EQ(lif->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);

        ASSERT_EQ(lif->upd_rxmode(true, false, false, true), sdk::SDK_RET_OK);
        ASSERT_TRUE(lif->is_trunk());
        EXPECT_EQ(segment(10), nullptr);    // its only pair gone
        EXPECT_FALSE(rmac_entry(UCAST_MAC, 10).has_value());
        EXPECT_TRUE(rmac_entry(UCAST_MAC, TRUNK_VLAN).has_value());
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 20).has_value());
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 0).has_value());    // the other LIF's segment
        // A driver's VLAN waits aside.
        ASSERT_EQ(lif->add_vlan(30, true), sdk::SDK_RET_OK);
        EXPECT_EQ(segment(30), nullptr);

        ASSERT_EQ(lif->upd_rxmode(false, false, false, false), sdk::SDK_RET_OK);
        EXPECT_FALSE(lif->is_trunk());
        EXPECT_EQ(vlans_of(lif), (std::vector<uint32_t>{0, 10, 30}));
        EXPECT_FALSE(rmac_entry(UCAST_MAC, TRUNK_VLAN).has_value());
        EXPECT_FALSE(rmac_entry(UCAST_MAC, 20).has_value());
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 10).has_value());
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 30).has_value());
        EXPECT_TRUE(rmac_entry(UCAST_MAC + 1, 20).has_value());
    });
}

// The strip setting follows the output_mapping entry: a write that fails
// leaves it as it was, and a retry reaches the chip.
TEST_F(LifFilterTest, VlanStripFollowsTheOutputMapping)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *lif = create_lif(FIRST_LIF);
        ASSERT_NE(lif, nullptr);
        auto strip = [&] {
            return lif_test::output_mapping_at(lif->lport()).action_params.output_mapping_a
                .vlan_strip;
        };
        chipsim::fail_next(chipsim::call_e::TABLE_WRITE);
        EXPECT_EQ(lif->upd_vlanoff(true, true), sdk::SDK_RET_ERR);
        EXPECT_FALSE(lif->vlan_strip());
        EXPECT_FALSE(lif->vlan_insert());
        EXPECT_EQ(strip(), 0);

        EXPECT_EQ(lif->upd_vlanoff(true, true), sdk::SDK_RET_OK);
        EXPECT_TRUE(lif->vlan_strip());
        EXPECT_TRUE(lif->vlan_insert());
        EXPECT_EQ(strip(), 1);
    });
}

// Reset leaves VLAN 0 alone, programmed for no MAC, whether or not the LIF
// was a trunk; nothing of its pairs stays on the chip.
TEST_F(LifFilterTest, ResetLeavesOnlyTheNativeVlan)
{
    for (bool trunk : {false, true}) {
        SCOPED_TRACE(trunk ? "trunk" : "ordinary");
        on_uplink([trunk](uint16_t) {
            vamir_lif_impl *lif = create_lif(FIRST_LIF);
            ASSERT_NE(lif, nullptr);
            const uint32_t segments = api::impl::l2seg_impl_db()->num_l2segs();
            const uint32_t repl_in_use = met_table()->num_entries_in_use();
            ASSERT_EQ(lif->add_vlan(10, true), sdk::SDK_RET_OK);
            ASSERT_EQ(lif->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
            ASSERT_EQ(lif->add_mac(MCAST_MAC, false), sdk::SDK_RET_OK);
            ASSERT_EQ(lif->add_macvlan(UCAST_MAC + 1, 40), sdk::SDK_RET_OK);
            ASSERT_EQ(lif->upd_vlanoff(true, false), sdk::SDK_RET_OK);
            // A trunk's receive modes stay off, so that only the reset
            // itself can take it out of trunk mode.
            if (trunk) {
                ASSERT_EQ(lif->update_trunk(true), sdk::SDK_RET_OK);
            } else {
                ASSERT_EQ(lif->upd_rxmode(true, false, true, false), sdk::SDK_RET_OK);
            }
            ASSERT_EQ(lif->is_trunk(), trunk);

            EXPECT_EQ(lif->reset(), sdk::SDK_RET_OK);
            EXPECT_FALSE(lif->is_trunk());
            EXPECT_FALSE(lif->broadcast() || lif->promiscuous() || lif->vlan_strip());
            EXPECT_EQ(vlans_of(lif), std::vector<uint32_t>{0});
            EXPECT_TRUE(macs_of(lif).empty());
            EXPECT_EQ(rmac_entries(), 0u);
            EXPECT_EQ(api::impl::l2seg_impl_db()->num_l2segs(), segments);
            EXPECT_EQ(met_table()->num_entries_in_use(), repl_in_use);
            EXPECT_FALSE(has_lport(segment(TRUNK_VLAN)->repl_base(), lif->lport()));
            EXPECT_EQ(lif_test::lif_mapping_at(FIRST_LIF).action_params.lif_mapping.skip_ukuc_repl,
                      1);
        });
    }
}

}    // namespace
