/*
 * Checks the lookups that describe the pipeline tables by numeric id: names, record sizes, action
 * counts and names, error action names, and the p4tbl description records. The name and size
 * arrays start out zero and are filled by the two p4pd_prep calls, so the first test has to run
 * before the others make those calls. Ids 1 to 48 are tables, while 0 and 49 serve as the ids just
 * outside the range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vamir/p4pd.hpp"
#include "vamir/p4tbl_desc.hpp"

namespace {

// The 'x' fill means an empty result was written by the call and not left over from a zeroed
// stack. The call has to terminate the text for unknown ids too, because the fill holds no zero
// byte for the string conversion to stop at.
std::string
action_name (uint32_t table, int action)
{
    char buf[P4PD_ACTION_NAME_MAX_LEN];
    memset(buf, 'x', sizeof(buf));
    p4pd_get_action_name(table, action, buf);
    return buf;
}

// Uses the same fill as action_name. A table name together with its _error suffix has to fit the
// length allowed for a table name.
std::string
error_action_name (uint32_t table)
{
    char buf[P4PD_TBL_NAME_MAX_LEN];
    memset(buf, 'x', sizeof(buf));
    p4pd_get_error_action_name(table, buf);
    return buf;
}

// Runs first in this program: nothing has filled the arrays yet.
TEST(P4pdCatalogue, ArraysAreEmptyUntilFilledAndEntryZeroStaysEmpty)
{
    for (uint32_t id = 0; id < P4TBL_ID_TBLMAX; id++) {
        EXPECT_EQ(p4pd_tbl_names[id][0], '\0') << id;
        EXPECT_EQ(p4pd_tbl_swkey_size[id], 0) << id;
        EXPECT_EQ(p4pd_tbl_sw_action_data_size[id], 0) << id;
    }
    p4pd_prep_p4tbl_names();
    p4pd_prep_p4tbl_sw_struct_sizes();
    // Filling starts at id 1, so entry 0 looks the same before and after.
    EXPECT_EQ(p4pd_tbl_names[0][0], '\0');
    EXPECT_EQ(p4pd_tbl_swkey_size[0], 0);
    EXPECT_EQ(p4pd_tbl_sw_action_data_size[0], 0);
}

TEST(P4pdCatalogue, ArraysHoldNamesAndRecordSizesById)
{
    p4pd_prep_p4tbl_names();
    p4pd_prep_p4tbl_sw_struct_sizes();
    // 3920 bytes over the 49 ids from 0 to 48 make 80 bytes for a name, terminator included.
    static_assert(sizeof(p4pd_tbl_names) == 3920);
    static_assert(sizeof(p4pd_tbl_swkey_size) == 49 * sizeof(uint16_t));

    // Sizes are in bytes. For flow, the 59 data bytes run from the action id at byte 0 to
    // entry_valid at byte 58.
    const struct {
        uint32_t id;
        const char *name;
        uint16_t swkey, swdata;
    } cases[] = {
        {P4TBL_ID_FLOW_OHASH, "flow_ohash", 77, 59},
        {P4TBL_ID_FLOW, "flow", 77, 59},
        {P4TBL_ID_TUNNEL_TERMINATE_V6, "tunnel_terminate_v6", 33, 3},
        {P4TBL_ID_CHECKSUM, "checksum", 8, 2},
        {P4TBL_ID_LIF_QZN_MAPPING, "lif_qzn_mapping", 0, 11},
        {P4TBL_ID_MIRROR_REWRITE_L3, "mirror_rewrite_l3", 0, 73},
        {P4TBL_ID_LPORT_RX_STATS, "lport_rx_stats", 0, 65},
        {P4TBL_ID_VALIDATE_PACKET, "validate_packet", 1, 2},
        {P4TBL_ID_P4PLUS_APP_RSS_2, "p4plus_app_rss_2", 1, 2},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(p4pd_tbl_names[c.id], c.name);
        EXPECT_EQ(p4pd_tbl_swkey_size[c.id], c.swkey) << c.name;
        EXPECT_EQ(p4pd_tbl_sw_action_data_size[c.id], c.swdata) << c.name;
    }
    // Other tests use bare table numbers, so a renumbering must show here.
    EXPECT_EQ(P4TBL_ID_LIF_QZN_MAPPING, 17u);
    EXPECT_EQ(P4TBL_ID_P4PLUS_APP_RSS_2, 48u);
    // Index tables with computed indices have no key record.
    for (uint32_t id = P4TBL_ID_LIF_MAPPING; id <= P4TBL_ID_LPORT_RX_STATS; id++) {
        EXPECT_EQ(p4pd_tbl_swkey_size[id], 0) << id;
    }
}

TEST(P4pdCatalogue, IdRangeEndsOnePastTheLastTable)
{
    // The maximum is exclusive: loops run while id < 49, and the last table is 48.
    EXPECT_EQ(p4pd_tableid_min_get(), 1u);
    EXPECT_EQ(p4pd_tableid_max_get(), 49u);
}

TEST(P4pdCatalogue, ActionCountsAndNames)
{
    // Action ids count from 0, so last is count - 1. For checksum, 22 actions end at id 21, and
    // asking for id 22 gives an empty name.
    const struct {
        uint32_t table;
        uint32_t count;
        int last;
        const char *last_name;
    } cases[] = {
        {P4TBL_ID_FLOW_OHASH, 1, 0, "flow_hash"},
        {P4TBL_ID_FLOW, 1, 0, "flow_hash"},
        {P4TBL_ID_FLOW_KEY_NATIVE, 4, 3, "native_nonip_packet"},
        {P4TBL_ID_FLOW_KEY_TUNNELED, 4, 3, "tunneled_nonip_packet"},
        {P4TBL_ID_CHECKSUM, 22, 21, "update_no_checksum"},
        {P4TBL_ID_CONNTRACK_INGRESS, 2, 1, "conntrack_ingress_sloppy"},
        {P4TBL_ID_CONNTRACK_EGRESS, 2, 1, "conntrack_egress_sloppy"},
        {P4TBL_ID_OUTPUT_MAPPING, 2, 1, "output_mapping_drop_a"},
        {P4TBL_ID_P4PLUS_APP, 3, 2, "nop_a"},
        {P4TBL_ID_L2SEG, 1, 0, "l2seg"},
        {P4TBL_ID_P4PLUS_APP_RSS_MIRROR, 1, 0,
         "VamirEgressPipeline_P4PlusRewrite_p4plus_app_rss_mirror_a"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(p4pd_get_max_action_id(c.table), c.count) << c.table;
        EXPECT_EQ(action_name(c.table, c.last), c.last_name) << c.table;
        EXPECT_EQ(action_name(c.table, c.last + 1), "") << c.table;
    }
    // The comparison adds 1 for a table with several actions and 0 otherwise. The seven it finds
    // are the seven rows above with a count over 1, so a new table of that sort needs a row too.
    uint32_t multi_action = 0;
    for (uint32_t id = 1; id < P4TBL_ID_TBLMAX; id++) {
        multi_action += p4pd_get_max_action_id(id) > 1;
    }
    EXPECT_EQ(multi_action, 7u);

    // A negative action id and table ids on both sides of the range give an empty name, and the
    // outside tables count 0 actions.
    EXPECT_EQ(action_name(P4TBL_ID_FLOW_KEY_NATIVE, -1), "");
    EXPECT_EQ(action_name(P4TBL_ID_CHECKSUM, 7), "update_ipv4_outer_ipv4_checksum");
    EXPECT_EQ(action_name(0, 0), "");
    EXPECT_EQ(action_name(49, 0), "");
    EXPECT_EQ(p4pd_get_max_action_id(0), 0u);
    EXPECT_EQ(p4pd_get_max_action_id(49), 0u);
    // sizeof counts the terminator, so this name fills the allowed length exactly. A longer action
    // name needs a larger constant, or callers' buffers become too short.
    EXPECT_EQ(sizeof("VamirEgressPipeline_P4PlusRewrite_p4plus_app_rss_mirror_a"),
              P4PD_ACTION_NAME_MAX_LEN);
}

TEST(P4pdCatalogue, ActionEnumeratorsNumberEachTablesActions)
{
    // Numbering restarts at 0 for each table, so an enumerator has a meaning only together with
    // its table id.
    EXPECT_EQ(FLOW_FLOW_HASH_ID, 0);
    EXPECT_EQ(FLOW_KEY_NATIVE_NATIVE_IPV4_PACKET_ID, 1);
    EXPECT_EQ(CHECKSUM_UPDATE_NO_CHECKSUM_ID, 21);
    EXPECT_EQ(P4PLUS_APP_P4PLUS_APP_LUMBREL3_KYV_A_ID, 1);
    EXPECT_EQ(OUTPUT_MAPPING_OUTPUT_MAPPING_DROP_A_ID, 1);
}

TEST(P4pdCatalogue, ErrorActionNamesAndEmptyErrorPrograms)
{
    EXPECT_EQ(error_action_name(P4TBL_ID_FLOW_OHASH), "flow_ohash_error");
    EXPECT_EQ(error_action_name(P4TBL_ID_L2SEG), "l2seg_error");
    EXPECT_EQ(error_action_name(P4TBL_ID_P4PLUS_APP_RSS_MIRROR), "p4plus_app_rss_mirror_error");
    EXPECT_EQ(error_action_name(0), "");
    EXPECT_EQ(error_action_name(49), "");

    using clear_fn = void (*)(char *, size_t);
    // The stage variants take a stage number first. These lambdas capture nothing, so they convert
    // to the plain function pointer type that the loop calls.
    auto ingress_stage = [](char *b, size_t n) { p4pd_get_ingress_stage_error_action(7, b, n); };
    auto egress_stage = [](char *b, size_t n) { p4pd_get_egress_stage_error_action(3, b, n); };
    for (clear_fn fn : {clear_fn(p4pd_get_ingress_error_program),
                        clear_fn(p4pd_get_egress_error_program), clear_fn(ingress_stage),
                        clear_fn(egress_stage)}) {
        // The buffer is four bytes longer than the length passed, which leaves filled bytes behind
        // it to show a write past the end.
        char buf[20];
        memset(buf, 'x', sizeof(buf));
        fn(buf, 16);
        EXPECT_EQ(std::string(buf, 16), std::string(16, '\0'));
        EXPECT_EQ(buf[16], 'x');    // nothing beyond len
    }
}

TEST(P4pdCatalogue, DescriptionKindsAndOverflowPairs)
{
    using p4tbl::kind_e;
    // Every hash table and its overflow TCAM name each other.
    for (uint32_t id = 1; id < P4TBL_ID_TBLMAX; id++) {
        const p4tbl::table_s &t = *p4tbl::table(id);
        if (t.kind == kind_e::HASH || t.kind == kind_e::OTCAM) {
            // An ASSERT, because table(0) is null and the next lines would dereference it.
            ASSERT_NE(t.overflow, 0u) << t.name;
            // Following the link twice must lead back to the start. Both tables hold the same
            // keys, so their key records have to agree in size as well.
            EXPECT_EQ(p4tbl::table(t.overflow)->overflow, id) << t.name;
            EXPECT_EQ(p4tbl::table(t.overflow)->swkey_size, t.swkey_size) << t.name;
        } else {
            EXPECT_EQ(t.overflow, 0u) << t.name;
        }
    }
    EXPECT_EQ(p4tbl::table(P4TBL_ID_VLAN_MAPPING)->overflow, P4TBL_ID_VLAN_MAPPING_OTCAM);
    EXPECT_EQ(p4tbl::table(P4TBL_ID_REGISTERED_MAC)->overflow, P4TBL_ID_REGISTERED_MAC_OTCAM);
    EXPECT_TRUE(p4tbl::table(P4TBL_ID_CONNTRACK_EGRESS)->action_pc);
    EXPECT_FALSE(p4tbl::table(P4TBL_ID_FLOW_INFO)->action_pc);
    EXPECT_EQ(p4tbl::table(P4TBL_ID_FLOW_INFO)->memory, p4tbl::memory_e::HBM);
    EXPECT_EQ(p4tbl::table(0), nullptr);
    EXPECT_EQ(p4tbl::table(49), nullptr);
}

}    // namespace
