// L2 segments on the chip: their l2seg entries, their replication lists in
// card memory and their vlan_mapping entries, read back from the simulated
// chip, through the segment entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/impl/if_impl_state.hpp"
#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/met_impl_state.hpp"
#include "api/qdx_l2seg.hpp"
#include "callrecord/callrecord.hpp"
#include "chipsim/chipsim.hpp"
#include "if_fixture.hpp"

namespace {

using api::impl::l2seg_impl;
using if_test::logged;
using if_test::UPLINK_IFINDEX;
using lif_test::bring_up;
using lif_test::made_lif;

// One past the largest 12-bit VLAN id, so a trunk segment's key cannot equal a tagged one's.
// Segments under it map no VLAN of their own; a tagged segment on the same interface looks it up
// to build its vlan_mapping key.
constexpr uint16_t TRUNK = 4096;
constexpr uint32_t VLAN_MAPPING_TABLE_IDS[] = {3, 7};    // the hash table and its TCAM

// Fills in the key only. The operation, the member and the three traffic flags stay zero until the
// caller sets them.
qdx_l2seg_spec_s
key_of (uint32_t ifindex, uint16_t vlan)
{
    qdx_l2seg_spec_s spec = {};
    spec.key_type = QDX_L2SEG_KEY_TYPE_INTF;
    spec.key.intf = {ifindex, vlan, 0};
    return spec;
}

// The member interface of a new LIF with its own lport.
uint32_t
add_lif (uint16_t id, uint8_t vlan_trunk = 0)
{
    // Gives 0 when the LIF cannot be made. Otherwise the value is the ifindex that update() takes
    // as its member.
    qdx_lif_spec_s spec;
    api::impl::vamir_lif_impl *lif =
        made_lif({.id = id, .type = api::impl::LIF_TYPE_OOB_MGMT, .vlan_trunk = vlan_trunk}, &spec);
    return lif != nullptr ? lif->ifindex() : 0;
}

uint32_t
writes_to (uint32_t table_id)
{
    uint32_t n = 0;
    for (const chipsim::call_s &c : chipsim::calls()) {
        // Writes to the hash table and to its TCAM are different calls, so both kinds are counted;
        // each match adds 1.
        n += (c.call == chipsim::call_e::TABLE_WRITE || c.call == chipsim::call_e::TCAM_WRITE) &&
             c.table_id == table_id;
    }
    return n;
}

// The new segment has all three kinds of flooded traffic enabled.
sdk::sdk_ret_t
create (uint32_t ifindex, uint16_t vlan)
{
    qdx_l2seg_spec_s spec = key_of(ifindex, vlan);
    spec.bcast = spec.unknown_mcast = spec.unknown_ucast = 1;
    return qdx_l2seg_create(&spec);
}

// The flags b, m and u choose which of the broadcast, unknown multicast and unknown unicast lists
// the change touches. The member is given with the segment's own VLAN.
sdk::sdk_ret_t
update (uint32_t ifindex, uint16_t vlan, uint32_t oper, uint32_t member, bool b, bool m, bool u)
{
    qdx_l2seg_spec_s spec = key_of(ifindex, vlan);
    spec.oper = oper;
    spec.intf = {member, vlan, 0};
    spec.bcast = b;
    spec.unknown_mcast = m;
    spec.unknown_ucast = u;
    return qdx_l2seg_update(&spec);
}

// Returns the store's own object and not a copy, so tests can compare pointers, and must copy what
// they need before they delete the segment.
l2seg_impl *
segment (uint32_t ifindex, uint16_t vlan)
{
    qdx_l2seg_intf_s intf = {ifindex, vlan, 0};
    return api::impl::l2seg_impl_db()->find(&intf);
}

// The segment's l2seg entry as the chip holds it.
qdx_tbl_l2seg_spec_t
entry (uint16_t seg_id)
{
    qdx_tbl_l2seg_spec_t info = {};
    l2seg_index_key_t key = {seg_id};
    EXPECT_EQ(qdx_tbl_l2seg_read(&key, &info), sdk::SDK_RET_OK);
    return info;
}

// The replications of one list, as 64-bit words, from card memory.
std::vector<uint64_t>
replications (uint32_t list)
{
    std::vector<std::vector<uint8_t>> reps;
    EXPECT_EQ(api::impl::met_impl_db()->met_table()->read_replications(list, &reps),
              sdk::SDK_RET_OK);
    std::vector<uint64_t> words;
    for (const auto &r : reps) {
        uint64_t word = 0;
        EXPECT_EQ(r.size(), sizeof(word));
        memcpy(&word, r.data(), sizeof(word));
        // Each replication is 8 bytes, read into one word in host byte order so that a test can
        // compare it with a shifted lport.
        words.push_back(word);
    }
    return words;
}

uint32_t
l2seg_writes (void)
{
    return writes_to(api::impl::l2seg_impl_state::L2SEG_TABLE_ID);
}

// Counts over the whole table and not for one segment, so 0 means that every list has been given
// back.
uint32_t
repl_entries_in_use (void)
{
    return api::impl::met_impl_db()->met_table()->num_entries_in_use();
}

// Every case starts the pipeline in a process of its own.
class L2segTest : public pipeline_test::PipelineTest {
protected:
    // The body runs after bring_up in the same process, so its segments, ids and injected failures
    // are gone when the next case starts.
    template <typename Fn>
    void on_pipeline(Fn fn)
    {
        in_own_process([&] {
            bring_up();
            fn();
        });
    }
};

TEST_F(L2segTest, MemberReplicatesToItsLportInEachList)
{
    on_pipeline([] {
        // lports 1 to 4 taken, so that the LIF gets 5.
        uint32_t first = 0;
        // Four ids are taken in one call. A known lport gives a known word in the lists: 5 << 50
        // is 0x0014000000000000.
        ASSERT_EQ(api::impl::g_qdx_impl_state.if_impl_db()->lport_idxr()->alloc(&first, 4),
                  sdk::SDK_RET_OK);
        uint32_t lif = add_lif(3);
        ASSERT_EQ(static_cast<api::impl::vamir_lif_impl *>(api::impl::lif_impl_db()->find(
                      uint16_t{3}))->lport(),
                  5u);
        ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
        ASSERT_EQ(update(0, TRUNK, QDX_L2SEG_OPER_ADD, lif, true, true, true), sdk::SDK_RET_OK);

        l2seg_impl *seg = segment(0, TRUNK);
        ASSERT_NE(seg, nullptr);
        // The lists sit at consecutive indices from repl_base, and the l2seg entry names only the
        // first of them as its replicate_idx.
        for (uint32_t list = 0; list < l2seg_impl::NUM_REPL_LISTS; list++) {
            // lport 5 in bits 50-60, type DEFAULT and every other field 0.
            EXPECT_EQ(replications(seg->repl_base() + list), std::vector<uint64_t>{5ull << 50})
                << "list " << list;
        }
        qdx_tbl_l2seg_spec_t e = entry(seg->seg_id());
        EXPECT_EQ(e.action_params.l2seg.replicate_idx, seg->repl_base());
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_bcast, 1);
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_ukmc, 1);
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_ukuc, 1);
        // The member was added with VLAN 4096 and is found here with VLAN 0, so the VLAN plays no
        // part in this check.
        EXPECT_TRUE(seg->lif_exists({lif, 0, 0}));

        qdx_l2seg_spec_s key = key_of(0, TRUNK);
        qdx_l2seg_info_s info = {};
        // An arbitrary mark, checked after the read.
        info.spec.key_type = 7;    // the read leaves the spec part alone
        ASSERT_EQ(qdx_l2seg_read(&key, &info), sdk::SDK_RET_OK);
        EXPECT_EQ(info.seg_id, seg->seg_id());
        EXPECT_EQ(sdk::test::unpacked(info.num_intfs), 1u);
        EXPECT_EQ(info.spec.key_type, 7u);

        // Deleting gives back the id, the lists and the entry.
        uint32_t base = seg->repl_base();
        uint16_t id = seg->seg_id();
        ASSERT_EQ(qdx_l2seg_delete(&key), sdk::SDK_RET_OK);
        EXPECT_FALSE(qdx_l2seg_exists(&key));
        EXPECT_EQ(repl_entries_in_use(), 0u);
        EXPECT_FALSE(api::impl::l2seg_impl_db()->l2seg_idxr()->is_index_allocated(id));
        l2seg_index_key_t ekey = {id};
        qdx_tbl_l2seg_spec_t gone = {};
        EXPECT_NE(qdx_tbl_l2seg_read(&ekey, &gone), sdk::SDK_RET_OK);
        EXPECT_EQ(api::impl::l2seg_impl_db()->num_l2segs(), 0u);
        // The same base comes back, which shows that the block of lists was returned for use and
        // not merely emptied.
        ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
        EXPECT_EQ(segment(0, TRUNK)->repl_base(), base);
    });
}

// An uplink's creation makes its trunk segment: the uplink joins the three
// lists but counts for no host flag, and the segment maps no VLAN.
TEST_F(L2segTest, UplinkTrunkSegmentHoldsTheUplinkWithoutHostFlags)
{
    on_pipeline([] {
        // Started before the creation, so that the zero writes to the vlan_mapping tables cover
        // the whole of it.
        chipsim::log_start();
        qdx_if_spec_s spec = if_test::uplink_spec();
        ASSERT_EQ(api::if_create(&spec), sdk::SDK_RET_OK);
        // No lport is fixed beforehand in this case, so the expected word is built from the one
        // the uplink was given.
        uint32_t lport = if_test::impl_of(if_test::find_if(UPLINK_IFINDEX))->lport();

        l2seg_impl *seg = segment(UPLINK_IFINDEX, TRUNK);
        ASSERT_NE(seg, nullptr);
        for (uint32_t list = 0; list < l2seg_impl::NUM_REPL_LISTS; list++) {
            EXPECT_EQ(replications(seg->repl_base() + list),
                      std::vector<uint64_t>{uint64_t(lport) << 50})
                << "list " << list;
        }
        qdx_tbl_l2seg_spec_t e = entry(seg->seg_id());
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_bcast, 0);
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_ukmc, 0);
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_ukuc, 0);
        for (uint32_t table_id : VLAN_MAPPING_TABLE_IDS) {
            EXPECT_EQ(writes_to(table_id), 0u) << "table " << table_id;
        }
        qdx_l2seg_spec_s key = key_of(UPLINK_IFINDEX, TRUNK);
        qdx_l2seg_info_s info = {};
        ASSERT_EQ(qdx_l2seg_read(&key, &info), sdk::SDK_RET_OK);
        EXPECT_EQ(sdk::test::unpacked(info.num_intfs), 1u);
        // The member count includes the uplink and the LIF count does not. The host flags follow
        // the LIF count, which is why they are 0 although the lists hold a member.
        EXPECT_EQ(seg->num_lifs(), 0u);
    });
}

// The host-receive flags follow the LIF counts of the lists and the entry
// is rewritten only when a count moves between 0 and 1.
TEST_F(L2segTest, FlagsAreRewrittenOnlyAtTheFirstAndLastLif)
{
    on_pipeline([] {
        uint32_t a = add_lif(1);
        uint32_t b = add_lif(2);
        ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
        uint16_t id = segment(0, TRUNK)->seg_id();

        struct step_s {
            uint32_t oper;
            uint32_t member;
            uint32_t writes;    // of the l2seg entry by this step
            uint8_t bcast;      // the entry's flag after it
        };
        // The broadcast count goes 0, 1, 2, 1, 0. Only the first and the last step change whether
        // a host LIF receives, so these two write the entry and the middle two leave it alone.
        const step_s steps[] = {
            {QDX_L2SEG_OPER_ADD, a, 1, 1},
            {QDX_L2SEG_OPER_ADD, b, 0, 1},
            {QDX_L2SEG_OPER_DEL, a, 0, 1},
            {QDX_L2SEG_OPER_DEL, b, 1, 0},
        };
        for (const step_s &s : steps) {
            SCOPED_TRACE(testing::Message()
                         << "oper " << s.oper << " if " << std::hex << s.member);
            // Restarted in every step, since the expected writes are those of one step and not a
            // running total.
            chipsim::log_start();
            // Only the broadcast flag is passed, so the two other host flags must stay 0 through
            // all four steps.
            ASSERT_EQ(update(0, TRUNK, s.oper, s.member, true, false, false), sdk::SDK_RET_OK);
            EXPECT_EQ(l2seg_writes(), s.writes);
            qdx_tbl_l2seg_spec_t e = entry(id);
            EXPECT_EQ(e.action_params.l2seg.host_rcvr_bcast, s.bcast);
            EXPECT_EQ(e.action_params.l2seg.host_rcvr_ukmc, 0);
            EXPECT_EQ(e.action_params.l2seg.host_rcvr_ukuc, 0);
        }
        EXPECT_EQ(segment(0, TRUNK)->num_lifs(), 0u);
    });
}

TEST_F(L2segTest, TrunkLifsAreCountedAmongTheLifMembers)
{
    on_pipeline([] {
        // The second argument makes this LIF a VLAN trunk; the plain one leaves it at 0.
        uint32_t trunk = add_lif(1, 1);
        uint32_t plain = add_lif(2);
        ASSERT_EQ(create(0, 10), sdk::SDK_RET_OK);
        l2seg_impl *seg = segment(0, 10);
        ASSERT_EQ(update(0, 10, QDX_L2SEG_OPER_ADD, trunk, true, false, false), sdk::SDK_RET_OK);
        EXPECT_EQ(seg->num_lifs(), 1u);
        // A trunk LIF adds to both counts, so the number of plain LIFs is the difference: after
        // the second addition 2 - 1 = 1.
        EXPECT_EQ(seg->num_trunk_lifs(), 1u);
        ASSERT_EQ(update(0, 10, QDX_L2SEG_OPER_ADD, plain, true, false, false), sdk::SDK_RET_OK);
        EXPECT_EQ(seg->num_lifs(), 2u);
        EXPECT_EQ(seg->num_trunk_lifs(), 1u);
        EXPECT_TRUE(logged("num lifs 2 num trunk lifs 1, bcast 1"));
    });
}

TEST_F(L2segTest, TaggedSegmentMapsFromItsTrunkSegment)
{
    on_pipeline([] {
        // The trunk segment must come first: the mapping made for VLAN 100 has the trunk segment's
        // id in its key, and a tagged segment created without it gets no mapping.
        ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
        ASSERT_EQ(create(0, 100), sdk::SDK_RET_OK);
        uint16_t trunk_id = segment(0, TRUNK)->seg_id();
        uint16_t tagged_id = segment(0, 100)->seg_id();

        // The lookup goes from the trunk segment's id and the packet's VLAN to the tagged segment,
        // whose id is both the l2seg and the rmac_vrf of the result.
        vlan_mapping_swkey_t key = {};
        key.vlan_id = 100;
        key.l2seg = trunk_id;
        qdx_tbl_vlan_mapping_spec_t info = {};
        ASSERT_EQ(qdx_tbl_vlan_mapping_read(&key, &info), sdk::SDK_RET_OK);
        EXPECT_EQ(sdk::test::unpacked(info.action_params.vlan_mapping.l2seg), tagged_id);
        EXPECT_EQ(sdk::test::unpacked(info.action_params.vlan_mapping.rmac_vrf), tagged_id);

        qdx_l2seg_spec_s tagged = key_of(0, 100);
        ASSERT_EQ(qdx_l2seg_delete(&tagged), sdk::SDK_RET_OK);
        // Deleting the tagged segment takes its mapping away. The trunk segment is still there, so
        // the key itself remains well formed.
        EXPECT_EQ(qdx_tbl_vlan_mapping_find(&key), sdk::SDK_RET_ENTRY_NOT_FOUND);
    });
}

// Made and recorded, the missing mapping only logged; deleting it later
// still gives back its id.
TEST_F(L2segTest, TaggedSegmentWithoutTrunkSegmentIsCreated)
{
    on_pipeline([] {
        ASSERT_EQ(create(0, 100), sdk::SDK_RET_OK);
        EXPECT_TRUE(logged("Failed to find trunk l2seg for if 0, vlan 4096"));
        qdx_l2seg_spec_s key = key_of(0, 100);
        EXPECT_TRUE(qdx_l2seg_exists(&key));

        uint16_t id = segment(0, 100)->seg_id();
        // There is no mapping to remove here, and the delete still succeeds.
        ASSERT_EQ(qdx_l2seg_delete(&key), sdk::SDK_RET_OK);
        EXPECT_FALSE(api::impl::l2seg_impl_db()->l2seg_idxr()->is_index_allocated(id));
        EXPECT_EQ(repl_entries_in_use(), 0u);
    });
}

// The first member left through an update, so its removal at the delete
// fails: the rest of the segment is still given back.
TEST_F(L2segTest, DeleteGivesBackASegmentWhoseFirstMemberLeft)
{
    on_pipeline([] {
        uint32_t lif = add_lif(6);
        // A segment keyed by a LIF has that LIF as its first member from the start, without an
        // update; that is why the removal below succeeds.
        ASSERT_EQ(create(lif, TRUNK), sdk::SDK_RET_OK);
        ASSERT_EQ(update(lif, TRUNK, QDX_L2SEG_OPER_DEL, lif, true, true, true),
                  sdk::SDK_RET_OK);
        uint16_t id = segment(lif, TRUNK)->seg_id();

        qdx_l2seg_spec_s key = key_of(lif, TRUNK);
        // The delete tries to take the first member out again. That failure is logged and does not
        // stop it, so the result is still SDK_RET_OK.
        ASSERT_EQ(qdx_l2seg_delete(&key), sdk::SDK_RET_OK);
        EXPECT_TRUE(logged("Failed to remove replication, err 44"));
        EXPECT_FALSE(api::impl::l2seg_impl_db()->l2seg_idxr()->is_index_allocated(id));
        EXPECT_EQ(repl_entries_in_use(), 0u);
        l2seg_index_key_t ekey = {id};
        qdx_tbl_l2seg_spec_t gone = {};
        EXPECT_NE(qdx_tbl_l2seg_read(&ekey, &gone), sdk::SDK_RET_OK);
    });
}

TEST_F(L2segTest, UnknownSegmentsKeyTypesAndNullArgumentsChangeNothing)
{
    on_pipeline([] {
        ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
        // Nothing was created for VLAN 7. The calls report that as SDK_RET_HW_PROGRAM_ERR, while a
        // null argument gives SDK_RET_INVALID_ARG, and qdx_l2seg_exists answers false to both.
        qdx_l2seg_spec_s unknown = key_of(0, 7);
        qdx_l2seg_info_s info = {};
        EXPECT_EQ(qdx_l2seg_delete(&unknown), sdk::SDK_RET_HW_PROGRAM_ERR);
        EXPECT_EQ(qdx_l2seg_read(&unknown, &info), sdk::SDK_RET_HW_PROGRAM_ERR);
        EXPECT_EQ(qdx_l2seg_update(&unknown), sdk::SDK_RET_HW_PROGRAM_ERR);
        EXPECT_FALSE(qdx_l2seg_exists(&unknown));

        qdx_l2seg_spec_s known = key_of(0, TRUNK);
        EXPECT_EQ(qdx_l2seg_create(nullptr), sdk::SDK_RET_INVALID_ARG);
        EXPECT_EQ(qdx_l2seg_update(nullptr), sdk::SDK_RET_INVALID_ARG);
        EXPECT_EQ(qdx_l2seg_read(nullptr, &info), sdk::SDK_RET_INVALID_ARG);
        EXPECT_EQ(qdx_l2seg_read(&known, nullptr), sdk::SDK_RET_INVALID_ARG);
        EXPECT_EQ(qdx_l2seg_delete(nullptr), sdk::SDK_RET_INVALID_ARG);
        EXPECT_FALSE(qdx_l2seg_exists(nullptr));

        // No table keeps a segment of an unknown key type: none is made.
        qdx_l2seg_spec_s odd = key_of(0, 9);
        // Only the key type is wrong; VLAN 9 is free, so the refusal cannot come from a duplicate
        // key.
        odd.key_type = 3;
        EXPECT_EQ(qdx_l2seg_create(&odd), sdk::SDK_RET_HW_PROGRAM_ERR);
        EXPECT_TRUE(logged("Invalid key type 3"));
        // The one id belongs to the trunk segment made at the start, so the refused creation holds
        // none.
        EXPECT_EQ(api::impl::l2seg_impl_db()->l2seg_idxr()->num_indices_allocated(), 1u);

        EXPECT_EQ(api::impl::l2seg_impl_db()->num_l2segs(), 1u);
        EXPECT_TRUE(qdx_l2seg_exists(&known));
    });
}

// A change that the lists refuse is reported as failed, a removal like an
// addition, and counts no member in or out.
TEST_F(L2segTest, ChangesTheListsRefuseFailAndLeaveTheCounts)
{
    on_pipeline([] {
        uint32_t lif = add_lif(4);
        ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
        qdx_l2seg_spec_s key = key_of(0, TRUNK);
        // Reads the count through the API at each call, so that it shows what a caller would see
        // after each refused change.
        auto members = [&key] {
            qdx_l2seg_info_s info = {};
            EXPECT_EQ(qdx_l2seg_read(&key, &info), sdk::SDK_RET_OK);
            return info.num_intfs;
        };

        // The LIF was not added before, so the list has no replication to take out.
        EXPECT_EQ(update(0, TRUNK, QDX_L2SEG_OPER_DEL, lif, true, false, false),
                  sdk::SDK_RET_HW_PROGRAM_ERR);
        EXPECT_TRUE(logged("bcast del replication failed"));
        EXPECT_TRUE(logged("Could not remove replication if"));
        EXPECT_EQ(members(), 0u);

        ASSERT_EQ(update(0, TRUNK, QDX_L2SEG_OPER_ADD, lif, true, false, false),
                  sdk::SDK_RET_OK);
        // The same LIF a second time: the broadcast list already holds it and refuses the
        // duplicate. The counts stay at 1, so that one later removal brings them back to 0.
        EXPECT_EQ(update(0, TRUNK, QDX_L2SEG_OPER_ADD, lif, true, false, false),
                  sdk::SDK_RET_HW_PROGRAM_ERR);
        EXPECT_TRUE(logged("bcast add replication failed"));
        EXPECT_EQ(members(), 1u);
        EXPECT_EQ(segment(0, TRUNK)->num_lifs(), 1u);
        EXPECT_EQ(segment(0, TRUNK)->num_bcast(), 1u);
    });
}

// A member that has no lport is refused before anything is written.
TEST_F(L2segTest, MemberWithoutLportIsRefused)
{
    on_pipeline([] {
        ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
        l2seg_impl *seg = segment(0, TRUNK);
        struct case_s {
            uint32_t member;
            const char *logged;
        };
        // The messages print the interface in decimal, 0x10000001 as 268435457 and 0x40010001 as
        // 1073807361. For the LIF it is the id in the low bits, 0x63 = 99.
        const case_s cases[] = {
            {0x10000001, "Unsupported if 268435457 processed"},    // an Ethernet port
            {0x70000063, "Failed to find lif 99"},                  // a LIF that is gone
            {UPLINK_IFINDEX, "Failed to find uplink if 1073807361"},  // an uplink that is gone
        };
        for (const case_s &c : cases) {
            SCOPED_TRACE(c.logged);
            // The messages checked here are captured through the SDK's trace hook; a new capture
            // for each row keeps one row's text from satisfying another.
            sdk::test::trace_capture sdk_traces;
            chipsim::log_start();
            // Removal is tried as well as addition, because both need the member's lport to name
            // its replication.
            for (uint32_t oper : {QDX_L2SEG_OPER_ADD, QDX_L2SEG_OPER_DEL}) {
                EXPECT_EQ(update(0, TRUNK, oper, c.member, true, true, true),
                          sdk::SDK_RET_HW_PROGRAM_ERR);
            }
            EXPECT_TRUE(sdk_traces.logged(c.logged));
            EXPECT_EQ(seg->num_intfs(), 0u);
            EXPECT_EQ(seg->num_lifs(), 0u);
            EXPECT_EQ(l2seg_writes(), 0u);
            for (uint32_t list = 0; list < l2seg_impl::NUM_REPL_LISTS; list++) {
                EXPECT_TRUE(replications(seg->repl_base() + list).empty()) << "list " << list;
            }
        }
    });
}

// Whatever step fails, the creation gives back the lists and the id it
// took, so that failures do not drain them.
TEST_F(L2segTest, FailedCreationGivesBackWhatItTook)
{
    on_pipeline([] {
        callrecord::log_start();
        // The id is allocated after the lists, so failing it leaves a block of lists to undo, and
        // the single delete_repl_list_block call below is that undo. The creation returns
        // SDK_RET_MAX here and not the injected result.
        callrecord::fail_next("rte_indexer::alloc", sdk::SDK_RET_NO_RESOURCE);
        EXPECT_EQ(create(0, TRUNK), sdk::SDK_RET_MAX);
        EXPECT_TRUE(logged("Failed to allocate l2seg index, err 6"));
        EXPECT_EQ(callrecord::calls("met::delete_repl_list_block").size(), 1u);

        // By the time of the insert both the lists and the id are held, so this failure has more
        // to give back than the first. The logged 5 is the number of SDK_RET_ENTRY_EXISTS.
        callrecord::fail_next("ht::insert", sdk::SDK_RET_ENTRY_EXISTS);
        EXPECT_EQ(create(0, TRUNK), sdk::SDK_RET_HW_PROGRAM_ERR);
        EXPECT_TRUE(logged("Could not insert l2seg in db, err 5"));
        qdx_l2seg_spec_s key = key_of(0, TRUNK);
        EXPECT_FALSE(qdx_l2seg_exists(&key));

        auto *segs = api::impl::l2seg_impl_db();
        // Checked after both failures, so a leak from either one would show.
        EXPECT_EQ(segs->l2seg_idxr()->num_indices_allocated(), 0u);
        EXPECT_EQ(segs->num_l2segs(), 0u);
        EXPECT_EQ(repl_entries_in_use(), 0u);
        callrecord::reset();
    });
}

// A second segment under a taken key is refused and leaves the first one,
// its vlan_mapping entry included, as it was.
TEST_F(L2segTest, SegmentUnderATakenKeyIsRefused)
{
    on_pipeline([] {
        ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
        ASSERT_EQ(create(0, 100), sdk::SDK_RET_OK);
        l2seg_impl *first = segment(0, 100);
        EXPECT_EQ(create(0, 100), sdk::SDK_RET_HW_PROGRAM_ERR);

        // The same object as before, so the refused creation has not replaced it in the store.
        EXPECT_EQ(segment(0, 100), first);
        vlan_mapping_swkey_t key = {};
        key.vlan_id = 100;
        key.l2seg = segment(0, TRUNK)->seg_id();
        // The refused segment would have used this same mapping key, so undoing it must not take
        // away the first segment's entry.
        EXPECT_EQ(qdx_tbl_vlan_mapping_find(&key), sdk::SDK_RET_OK);
        // One id for the trunk segment and one for VLAN 100; a third would be one kept by the
        // refused creation.
        EXPECT_EQ(api::impl::l2seg_impl_db()->l2seg_idxr()->num_indices_allocated(), 2u);
        EXPECT_EQ(api::impl::l2seg_impl_db()->num_l2segs(), 2u);
    });
}

}    // namespace
