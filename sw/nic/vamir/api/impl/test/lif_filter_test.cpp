// A LIF's receive filters expanded into (MAC, VLAN) pairs, read back from
// the simulated chip as registered_mac entries and replications.
#include <gtest/gtest.h>

#include <functional>

#include "callrecord/callrecord.hpp"
#include "chipsim/chipsim.hpp"
#include "lif_filter_fixture.hpp"

namespace {

using namespace filter_test;
using if_test::logged;

// Each MAC filter is programmed once for each VLAN filter, and a MAC-VLAN
// filter that both cover adds nothing of its own.
TEST_F(LifFilterTest, PairsFollowTheMacAndVlanFilters)
{
    on_uplink([](uint16_t uplink_lport) {
        vamir_lif_impl *lif = create_lif(FIRST_LIF);
        ASSERT_NE(lif, nullptr);
        ASSERT_EQ(lif->del_vlan(0, true, true), sdk::SDK_RET_OK);
        const uint32_t segments = api::impl::l2seg_impl_db()->num_l2segs();

        // A MAC without a VLAN filter is kept, not programmed.
        ASSERT_EQ(lif->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
        EXPECT_EQ(rmac_entries(), 0u);
        EXPECT_EQ(macs_of(lif), std::vector<uint64_t>{UCAST_MAC});

        // The VLAN brings its segment and the pair's unicast entry.
        ASSERT_EQ(lif->add_vlan(10, true), sdk::SDK_RET_OK);
        ASSERT_NE(segment(10), nullptr);
        auto entry = rmac_entry(UCAST_MAC, 10);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->dst_lport, lif->lport());
        EXPECT_EQ(entry->dst_pinned_lport, uplink_lport);
        EXPECT_EQ(entry->multicast_en, 0);
        EXPECT_EQ(entry->dst_qid, 0u);
        EXPECT_TRUE(segment(10)->lif_exists({lif->ifindex(), 10, 0}));

        // A MAC-VLAN filter of the two adds no entry, and its removal
        // leaves the pair to the filters.
        ASSERT_EQ(lif->add_macvlan(UCAST_MAC, 10), sdk::SDK_RET_OK);
        EXPECT_EQ(rmac_entries(), 1u);
        ASSERT_EQ(lif->del_macvlan(UCAST_MAC, 10, true), sdk::SDK_RET_OK);
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 10).has_value());

        // A MAC-VLAN filter alone programs its pair, which the MAC filter
        // then does not take away.
        ASSERT_EQ(lif->add_macvlan(UCAST_MAC, 20), sdk::SDK_RET_OK);
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 20).has_value());
        ASSERT_EQ(lif->add_vlan(20, true), sdk::SDK_RET_OK);
        ASSERT_EQ(lif->del_mac(UCAST_MAC, true), sdk::SDK_RET_OK);
        EXPECT_FALSE(rmac_entry(UCAST_MAC, 10).has_value());
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 20).has_value());
        // Its last pair gone, the VLAN's segment goes with it.
        EXPECT_EQ(segment(10), nullptr);
        ASSERT_EQ(lif->del_macvlan(UCAST_MAC, 20, true), sdk::SDK_RET_OK);
        EXPECT_EQ(rmac_entries(), 0u);
        EXPECT_EQ(api::impl::l2seg_impl_db()->num_l2segs(), segments);
    });
}

// The uplink's base segment is never made or removed by a LIF, but its
// first and last pair still move the LIF in and out of its lists.
TEST_F(LifFilterTest, TrunkVlanUsesTheUplinkBaseSegment)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *lif = create_lif(FIRST_LIF);
        ASSERT_NE(lif, nullptr);
        ASSERT_EQ(lif->update_recbcast(true), sdk::SDK_RET_OK);
        api::impl::l2seg_impl *base = segment(TRUNK_VLAN);
        ASSERT_NE(base, nullptr);
        const uint32_t segments = api::impl::l2seg_impl_db()->num_l2segs();

        ASSERT_EQ(lif->add_vlan(TRUNK_VLAN, false), sdk::SDK_RET_OK);
        ASSERT_EQ(lif->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
        EXPECT_EQ(api::impl::l2seg_impl_db()->num_l2segs(), segments + 1);    // VLAN 0's
        EXPECT_TRUE(rmac_entry(UCAST_MAC, TRUNK_VLAN).has_value());
        EXPECT_TRUE(has_lport(base->repl_base(), lif->lport()));

        ASSERT_EQ(lif->del_vlan(TRUNK_VLAN, true, false), sdk::SDK_RET_OK);
        EXPECT_EQ(segment(TRUNK_VLAN), base);
        EXPECT_FALSE(has_lport(base->repl_base(), lif->lport()));
        EXPECT_FALSE(rmac_entry(UCAST_MAC, TRUNK_VLAN).has_value());
    });
}

// One multicast MAC on two LIFs of a segment: one entry whose list holds
// both lports and whose pinned lport counts them.
TEST_F(LifFilterTest, MulticastMacSharesOneListAcrossLifs)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *first = create_lif(FIRST_LIF);
        vamir_lif_impl *second = create_lif(FIRST_LIF + 1);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        const uint32_t repl_in_use = met_table()->num_entries_in_use();

        ASSERT_EQ(first->add_mac(MCAST_MAC, false), sdk::SDK_RET_OK);
        ASSERT_EQ(second->add_mac(MCAST_MAC, false), sdk::SDK_RET_OK);
        auto entry = rmac_entry(MCAST_MAC, 0);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->multicast_en, 1);
        EXPECT_EQ(entry->dst_pinned_lport, 2);
        const uint32_t list = entry->dst_lport;
        // The segment's unknown-multicast replications follow the list's.
        std::vector<uint32_t> lports = list_lports(list);
        ASSERT_GE(lports.size(), 2u);
        EXPECT_EQ(lports[0], first->lport());
        EXPECT_EQ(lports[1], second->lport());
        EXPECT_EQ(rmac_entries(), 1u);

        ASSERT_EQ(first->del_mac(MCAST_MAC, true), sdk::SDK_RET_OK);
        entry = rmac_entry(MCAST_MAC, 0);
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->dst_pinned_lport, 1);
        EXPECT_EQ(entry->dst_lport, list);
        EXPECT_FALSE(has_lport(list, first->lport()));

        ASSERT_EQ(second->del_mac(MCAST_MAC, true), sdk::SDK_RET_OK);
        EXPECT_FALSE(rmac_entry(MCAST_MAC, 0).has_value());
        EXPECT_EQ(rmac_entries(), 0u);
        EXPECT_EQ(met_table()->num_entries_in_use(), repl_in_use);
    });
}

// Each set holds 64 filters; a filter added twice is taken once, and one
// never added cannot be deleted.
TEST_F(LifFilterTest, SetLimitsDuplicatesAndUnknownFilters)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *lif = create_lif(FIRST_LIF);
        ASSERT_NE(lif, nullptr);
        ASSERT_EQ(lif->del_vlan(0, true, true), sdk::SDK_RET_OK);
        struct set_s {
            const char *name;
            std::function<sdk::sdk_ret_t(uint32_t)> add, del;
            const char *full, *duplicate;
        };
        const set_s sets[] = {
            {"mac", [&](uint32_t i) { return lif->add_mac(UCAST_MAC + i, false); },
             [&](uint32_t i) { return lif->del_mac(UCAST_MAC + i, true); },
             "Reached Max Mac filter limit of 64", "already registered"},
            {"vlan", [&](uint32_t i) { return lif->add_vlan(100 + i, true); },
             [&](uint32_t i) { return lif->del_vlan(100 + i, true, true); },
             "Reached max vlan filter limit of 64", "vlan 100 already registered"},
            {"mac-vlan", [&](uint32_t i) { return lif->add_macvlan(UCAST_MAC, 200 + i); },
             [&](uint32_t i) { return lif->del_macvlan(UCAST_MAC, 200 + i, true); },
             "Reached max mac-vlan filter limit of 64", "mac-vlan already registered"},
        };
        for (const set_s &s : sets) {
            SCOPED_TRACE(s.name);
            for (uint32_t i = 0; i < vamir_lif_impl::MAX_FILTERS; i++) {
                ASSERT_EQ(s.add(i), sdk::SDK_RET_OK) << i;
            }
            pipeline_test::impl_traces().clear();
            EXPECT_EQ(s.add(0), sdk::SDK_RET_OK);
            EXPECT_TRUE(logged(s.duplicate));
            EXPECT_EQ(s.add(vamir_lif_impl::MAX_FILTERS), sdk::SDK_RET_NO_RESOURCE);
            EXPECT_TRUE(logged(s.full));
            EXPECT_EQ(s.del(vamir_lif_impl::MAX_FILTERS), sdk::SDK_RET_ENTRY_NOT_FOUND);
            for (uint32_t i = 0; i < vamir_lif_impl::MAX_FILTERS; i++) {
                ASSERT_EQ(s.del(i), sdk::SDK_RET_OK) << i;
            }
        }
        EXPECT_EQ(rmac_entries(), 0u);

        // A copy must fit below the capacity.
        uint32_t vlans[2], count = 0;
        ASSERT_EQ(lif->add_vlan(1, true), sdk::SDK_RET_OK);
        EXPECT_EQ(lif->vlan_filters(&count, 1, vlans), sdk::SDK_RET_NO_RESOURCE);
        EXPECT_EQ(count, 1u);
    });
}

// A pair whose receive entry cannot be written is not programmed: the add
// fails and the segment reference it took is given back, so that the
// segment goes once its last real pair does.
TEST_F(LifFilterTest, FailedReceiveEntryFailsTheAddAndReleasesTheSegment)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *lif = create_lif(FIRST_LIF);
        ASSERT_NE(lif, nullptr);
        ASSERT_EQ(lif->add_vlan(10, true), sdk::SDK_RET_OK);
        ASSERT_EQ(lif->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
        const uint32_t repl_in_use = met_table()->num_entries_in_use();

        struct failure_s {
            uint64_t mac;
            std::function<void()> inject;
        };
        const failure_s failures[] = {
            {UCAST_MAC + 1, [] { chipsim::fail_next(chipsim::call_e::TABLE_WRITE); }},
            {MCAST_MAC,
             [] { callrecord::fail_next("met::insert_replication", sdk::SDK_RET_NO_RESOURCE); }},
            {MCAST_MAC,
             [] { callrecord::fail_next("met::attach_repl_lists", sdk::SDK_RET_INVALID_ARG); }},
        };
        for (const failure_s &f : failures) {
            f.inject();
            EXPECT_EQ(lif->add_mac(f.mac, false), sdk::SDK_RET_ERR);
            EXPECT_FALSE(rmac_entry(f.mac, 10).has_value());
            EXPECT_FALSE(rmac_entry(f.mac, 0).has_value());
            EXPECT_EQ(macs_of(lif), std::vector<uint64_t>{UCAST_MAC});
            // A multicast list no entry points to is not kept.
            EXPECT_EQ(met_table()->num_entries_in_use(), repl_in_use);
            callrecord::reset();
        }
        // The first MAC holds the only references of its VLANs.
        ASSERT_EQ(lif->del_mac(UCAST_MAC, true), sdk::SDK_RET_OK);
        EXPECT_EQ(segment(10), nullptr);
        EXPECT_EQ(segment(0), nullptr);
        // And a retry programs the pair.
        ASSERT_EQ(lif->add_mac(UCAST_MAC + 1, false), sdk::SDK_RET_OK);
        EXPECT_TRUE(rmac_entry(UCAST_MAC + 1, 10).has_value());
    });
}

// An entry that cannot be removed still delivers its pair: the delete
// fails and keeps the filter, its pair and its segment for a retry.
TEST_F(LifFilterTest, FailedReceiveEntryRemovalKeepsThePair)
{
    on_uplink([](uint16_t) {
        vamir_lif_impl *lif = create_lif(FIRST_LIF);
        ASSERT_NE(lif, nullptr);
        ASSERT_EQ(lif->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
        chipsim::fail_next(chipsim::call_e::TABLE_WRITE);
        EXPECT_EQ(lif->del_mac(UCAST_MAC, true), sdk::SDK_RET_ERR);
        EXPECT_TRUE(logged("Reg MAC entry delete failed"));
        EXPECT_EQ(macs_of(lif), std::vector<uint64_t>{UCAST_MAC});
        EXPECT_TRUE(rmac_entry(UCAST_MAC, 0).has_value());

        ASSERT_EQ(lif->del_mac(UCAST_MAC, true), sdk::SDK_RET_OK);
        EXPECT_FALSE(rmac_entry(UCAST_MAC, 0).has_value());
        EXPECT_EQ(segment(0), nullptr);
    });
}

// A CPU LIF takes no MAC filter and no receive mode.
TEST_F(LifFilterTest, CpuLifIgnoresMacFilters)
{
    on_uplink([](uint16_t) {
        qdx_lif_spec_s spec;
        vamir_lif_impl *cpu = lif_test::made_lif(
            {.id = FIRST_LIF, .type = api::impl::LIF_TYPE_CPU, .pinned_uplink = ETH_PORT}, &spec);
        ASSERT_NE(cpu, nullptr);
        EXPECT_EQ(cpu->add_mac(UCAST_MAC, false), sdk::SDK_RET_OK);
        EXPECT_TRUE(macs_of(cpu).empty());
        EXPECT_EQ(rmac_entries(), 0u);
        EXPECT_EQ(cpu->upd_rxmode(true, true, true, true), sdk::SDK_RET_OK);
        EXPECT_FALSE(cpu->broadcast() || cpu->all_multicast() || cpu->promiscuous() ||
                     cpu->is_trunk());
    });
}

}    // namespace
