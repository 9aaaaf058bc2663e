// L2 segments on the chip: their l2seg entries, their replication lists in
// card memory and their vlan_mapping entries, read back from the simulated
// chip, through the segment entries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/impl/l2seg_impl_state.hpp"
#include "api/impl/lif_impl.hpp"
#include "api/impl/lif_impl_state.hpp"
#include "api/impl/met_impl_state.hpp"
#include "api/impl/qdx_impl_state.hpp"
#include "api/qdx_l2seg.hpp"
#include "callrecord/callrecord.hpp"
#include "chipprog/fresh_chip.hpp"
#include "chipsim/chipsim.hpp"
#include "impl_trace_capture.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "vamir/qdx_tbl.hpp"

namespace {

using api::impl::g_qdx_impl_state;
using api::impl::l2seg_impl;

constexpr uint32_t LIF_IFINDEX = 0x70000000;
constexpr uint16_t TRUNK = 4096;
constexpr uint32_t L2SEG_TABLE_ID = 24;

// A LIF of the LIF store with a chosen lport.
class test_lif : public api::impl::vamir_lif_impl {
public:
    test_lif(uint16_t id, uint32_t lport)
    {
        id_ = id;
        lport_ = lport;
    }
    uint16_t *id(void) { return &id_; }
    sdk::lib::ht_ctxt_t *id_link(void) { return &id_ht_ctxt_; }
};

qdx_l2seg_spec_s
key_of (uint32_t ifindex, uint16_t vlan)
{
    qdx_l2seg_spec_s spec = {};
    spec.key_type = QDX_L2SEG_KEY_TYPE_INTF;
    spec.key.intf = {ifindex, vlan, 0};
    return spec;
}

// The chip with the table maps and the memory partition that the states
// need, and the implementation state started on it.
class L2segTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(sdk::platform::utils::mpartition::factory(CONF_DIR "/vamir/8g/hbm_mem.json"),
                  nullptr);
    }
    static void TearDownTestSuite()
    {
        sdk::platform::utils::mpartition::destroy(sdk::platform::utils::mpartition::get_instance());
    }
    void SetUp() override
    {
        ASSERT_EQ(chipprog::fresh_chip(CONF_DIR), "");
        p4pd_cfg_t cfg = {"vamir/txdma_table_map.json", "vamir_p4", "vamir_rxdma",
                          "vamir_txdma", CONF_DIR};
        ASSERT_EQ(p4pluspd_txdma_init(&cfg), P4PD_SUCCESS);
        ASSERT_EQ(g_qdx_impl_state.init(nullptr), sdk::SDK_RET_OK);
    }
    void TearDown() override
    {
        for (auto &lif : lifs_) {
            api::impl::lif_impl_db()->lif_id_ht()->remove(lif->id());
        }
        callrecord::reset();
        chipsim::reset();
        api::impl::qdx_impl_state::destroy(&g_qdx_impl_state);
        p4pluspd_txdma_cleanup();
        p4pd_cleanup();
    }

    // The member interface of a new LIF in the LIF store.
    uint32_t add_lif(uint16_t id, uint32_t lport)
    {
        lifs_.push_back(std::make_unique<test_lif>(id, lport));
        EXPECT_EQ(api::impl::lif_impl_db()->lif_id_ht()->insert(lifs_.back().get(),
                                                                lifs_.back()->id_link()),
                  sdk::SDK_RET_OK);
        return LIF_IFINDEX + id;
    }

    static sdk::sdk_ret_t create(uint32_t ifindex, uint16_t vlan, bool flags = true)
    {
        qdx_l2seg_spec_s spec = key_of(ifindex, vlan);
        spec.bcast = spec.unknown_mcast = spec.unknown_ucast = flags;
        return qdx_l2seg_create(&spec);
    }
    static sdk::sdk_ret_t update(uint32_t ifindex, uint16_t vlan, uint32_t oper,
                                 uint32_t member, bool b, bool m, bool u)
    {
        qdx_l2seg_spec_s spec = key_of(ifindex, vlan);
        spec.oper = oper;
        spec.intf = {member, vlan, 0};
        spec.bcast = b;
        spec.unknown_mcast = m;
        spec.unknown_ucast = u;
        return qdx_l2seg_update(&spec);
    }
    static l2seg_impl *segment(uint32_t ifindex, uint16_t vlan)
    {
        qdx_l2seg_intf_s intf = {ifindex, vlan, 0};
        return api::impl::l2seg_impl_db()->find(&intf);
    }
    // The segment's l2seg entry as the chip holds it.
    static qdx_tbl_l2seg_spec_t entry(uint16_t seg_id)
    {
        qdx_tbl_l2seg_spec_t info = {};
        l2seg_index_key_t key = {seg_id};
        EXPECT_EQ(qdx_tbl_l2seg_read(&key, &info), sdk::SDK_RET_OK);
        return info;
    }
    // The replications of one list, as 64-bit words, from card memory.
    static std::vector<uint64_t> replications(uint32_t list)
    {
        std::vector<std::vector<uint8_t>> reps;
        EXPECT_EQ(api::impl::met_impl_db()->met_table()->read_replications(list, &reps),
                  sdk::SDK_RET_OK);
        std::vector<uint64_t> words;
        for (const auto &r : reps) {
            uint64_t word = 0;
            EXPECT_EQ(r.size(), sizeof(word));
            memcpy(&word, r.data(), sizeof(word));
            words.push_back(word);
        }
        return words;
    }
    static uint32_t l2seg_writes(void)
    {
        uint32_t n = 0;
        for (const chipsim::call_s &c : chipsim::calls()) {
            n += c.call == chipsim::call_e::TABLE_WRITE && c.table_id == L2SEG_TABLE_ID;
        }
        return n;
    }
    static uint32_t repl_entries_in_use(void)
    {
        return api::impl::met_impl_db()->met_table()->num_entries_in_use();
    }

    std::vector<std::unique_ptr<test_lif>> lifs_;
};

TEST_F(L2segTest, MemberReplicatesToItsLportInEachList)
{
    uint32_t lif = add_lif(3, 5);
    ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
    ASSERT_EQ(update(0, TRUNK, QDX_L2SEG_OPER_ADD, lif, true, true, true), sdk::SDK_RET_OK);

    l2seg_impl *seg = segment(0, TRUNK);
    ASSERT_NE(seg, nullptr);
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
    EXPECT_TRUE(seg->lif_exists({lif, 0, 0}));

    qdx_l2seg_spec_s key = key_of(0, TRUNK);
    qdx_l2seg_info_s info = {};
    info.spec.key_type = 7;    // the read leaves the spec part alone
    ASSERT_EQ(qdx_l2seg_read(&key, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(info.seg_id, seg->seg_id());
    EXPECT_EQ(info.num_intfs, 1u);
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
    ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
    EXPECT_EQ(segment(0, TRUNK)->repl_base(), base);
}

// The host-receive flags follow the LIF counts of the lists and the entry
// is rewritten only when a count moves between 0 and 1.
TEST_F(L2segTest, FlagsAreRewrittenOnlyAtTheFirstAndLastLif)
{
    uint32_t a = add_lif(1, 11);
    uint32_t b = add_lif(2, 12);
    ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
    uint16_t id = segment(0, TRUNK)->seg_id();

    struct step_s {
        uint32_t oper;
        uint32_t member;
        uint32_t writes;    // of the l2seg entry by this step
        uint8_t bcast;      // the entry's flag after it
    };
    const step_s steps[] = {
        {QDX_L2SEG_OPER_ADD, a, 1, 1},
        {QDX_L2SEG_OPER_ADD, b, 0, 1},
        {QDX_L2SEG_OPER_DEL, a, 0, 1},
        {QDX_L2SEG_OPER_DEL, b, 1, 0},
    };
    for (const step_s &s : steps) {
        SCOPED_TRACE(testing::Message() << "oper " << s.oper << " if " << std::hex << s.member);
        chipsim::log_start();
        ASSERT_EQ(update(0, TRUNK, s.oper, s.member, true, false, false), sdk::SDK_RET_OK);
        EXPECT_EQ(l2seg_writes(), s.writes);
        qdx_tbl_l2seg_spec_t e = entry(id);
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_bcast, s.bcast);
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_ukmc, 0);
        EXPECT_EQ(e.action_params.l2seg.host_rcvr_ukuc, 0);
    }
    EXPECT_EQ(segment(0, TRUNK)->num_lifs(), 0u);
}

TEST_F(L2segTest, TaggedSegmentMapsFromItsTrunkSegment)
{
    ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
    ASSERT_EQ(create(0, 100), sdk::SDK_RET_OK);
    uint16_t trunk_id = segment(0, TRUNK)->seg_id();
    uint16_t tagged_id = segment(0, 100)->seg_id();

    vlan_mapping_swkey_t key = {};
    key.vlan_id = 100;
    key.l2seg = trunk_id;
    qdx_tbl_vlan_mapping_spec_t info = {};
    ASSERT_EQ(qdx_tbl_vlan_mapping_read(&key, &info), sdk::SDK_RET_OK);
    EXPECT_EQ(info.action_params.vlan_mapping.l2seg, tagged_id);
    EXPECT_EQ(info.action_params.vlan_mapping.rmac_vrf, tagged_id);

    qdx_l2seg_spec_s tagged = key_of(0, 100);
    ASSERT_EQ(qdx_l2seg_delete(&tagged), sdk::SDK_RET_OK);
    EXPECT_EQ(qdx_tbl_vlan_mapping_find(&key), sdk::SDK_RET_ENTRY_NOT_FOUND);
}

// Made and recorded, the missing mapping only logged; deleting it later
// still gives back its id.
TEST_F(L2segTest, TaggedSegmentWithoutTrunkSegmentIsCreated)
{
    impl_trace_capture traces;
    ASSERT_EQ(create(0, 100), sdk::SDK_RET_OK);
    EXPECT_TRUE(traces.logged("Failed to find trunk l2seg for if 0, vlan 4096"));
    qdx_l2seg_spec_s key = key_of(0, 100);
    EXPECT_TRUE(qdx_l2seg_exists(&key));

    uint16_t id = segment(0, 100)->seg_id();
    ASSERT_EQ(qdx_l2seg_delete(&key), sdk::SDK_RET_OK);
    EXPECT_FALSE(api::impl::l2seg_impl_db()->l2seg_idxr()->is_index_allocated(id));
    EXPECT_EQ(repl_entries_in_use(), 0u);
}

TEST_F(L2segTest, UnknownSegmentsAndNullArgumentsChangeNothing)
{
    ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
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

    EXPECT_EQ(api::impl::l2seg_impl_db()->num_l2segs(), 1u);
    EXPECT_TRUE(qdx_l2seg_exists(&known));
}

// A failed removal is reported like a failed addition.
TEST_F(L2segTest, RemovingAMemberThatIsNotInTheListsFails)
{
    uint32_t lif = add_lif(4, 9);
    ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
    impl_trace_capture traces;
    EXPECT_EQ(update(0, TRUNK, QDX_L2SEG_OPER_DEL, lif, true, false, false),
              sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_TRUE(traces.logged("bcast del replication failed"));
    EXPECT_TRUE(traces.logged("Could not remove replication if"));
}

// A member that has no lport is refused before anything is written.
TEST_F(L2segTest, MemberWithoutLportIsRefused)
{
    ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
    l2seg_impl *seg = segment(0, TRUNK);
    struct case_s {
        uint32_t member;
        const char *logged;
    };
    const case_s cases[] = {
        {0x10000001, "Unsupported if 268435457 processed"},    // an Ethernet port
        {LIF_IFINDEX + 99, "Failed to find lif 99"},            // a LIF that is gone
    };
    for (const case_s &c : cases) {
        SCOPED_TRACE(c.logged);
        impl_trace_capture traces;
        chipsim::log_start();
        for (uint32_t oper : {QDX_L2SEG_OPER_ADD, QDX_L2SEG_OPER_DEL}) {
            EXPECT_EQ(update(0, TRUNK, oper, c.member, true, true, true),
                      sdk::SDK_RET_HW_PROGRAM_ERR);
        }
        EXPECT_TRUE(traces.logged(c.logged));
        EXPECT_EQ(seg->num_intfs(), 0u);
        EXPECT_EQ(seg->num_lifs(), 0u);
        EXPECT_EQ(l2seg_writes(), 0u);
        for (uint32_t list = 0; list < l2seg_impl::NUM_REPL_LISTS; list++) {
            EXPECT_TRUE(replications(seg->repl_base() + list).empty()) << "list " << list;
        }
    }
}

// Whatever step fails, the creation gives back the lists and the id it
// took, so that failures do not drain them.
TEST_F(L2segTest, FailedCreationGivesBackWhatItTook)
{
    impl_trace_capture traces;
    callrecord::log_start();
    callrecord::fail_next("rte_indexer::alloc", sdk::SDK_RET_NO_RESOURCE);
    EXPECT_EQ(create(0, TRUNK), sdk::SDK_RET_MAX);
    EXPECT_TRUE(traces.logged("Failed to allocate l2seg index, err 6"));
    EXPECT_EQ(callrecord::calls("met::delete_repl_list_block").size(), 1u);

    callrecord::fail_next("ht::insert", sdk::SDK_RET_ENTRY_EXISTS);
    EXPECT_EQ(create(0, TRUNK), sdk::SDK_RET_HW_PROGRAM_ERR);
    EXPECT_TRUE(traces.logged("Could not insert l2seg in db, err 5"));
    qdx_l2seg_spec_s key = key_of(0, TRUNK);
    EXPECT_FALSE(qdx_l2seg_exists(&key));

    auto *segs = api::impl::l2seg_impl_db();
    EXPECT_EQ(segs->l2seg_idxr()->num_indices_allocated(), 0u);
    EXPECT_EQ(segs->num_l2segs(), 0u);
    EXPECT_EQ(repl_entries_in_use(), 0u);
}

// A second segment under a taken key is refused and leaves the first one,
// its vlan_mapping entry included, as it was.
TEST_F(L2segTest, SegmentUnderATakenKeyIsRefused)
{
    ASSERT_EQ(create(0, TRUNK), sdk::SDK_RET_OK);
    ASSERT_EQ(create(0, 100), sdk::SDK_RET_OK);
    l2seg_impl *first = segment(0, 100);
    EXPECT_EQ(create(0, 100), sdk::SDK_RET_HW_PROGRAM_ERR);

    EXPECT_EQ(segment(0, 100), first);
    vlan_mapping_swkey_t key = {};
    key.vlan_id = 100;
    key.l2seg = segment(0, TRUNK)->seg_id();
    EXPECT_EQ(qdx_tbl_vlan_mapping_find(&key), sdk::SDK_RET_OK);
    EXPECT_EQ(api::impl::l2seg_impl_db()->l2seg_idxr()->num_indices_allocated(), 2u);
    EXPECT_EQ(api::impl::l2seg_impl_db()->num_l2segs(), 2u);
}

}    // namespace
