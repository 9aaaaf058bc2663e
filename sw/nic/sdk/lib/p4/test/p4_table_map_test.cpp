/*
 * Tests how a JSON map becomes table property records, and what remains after a failed load, a
 * thrown error or a cleanup. Each fixture test writes a map into its own scratch directory, or
 * names a file, runs p4pd_init on it and then reads the records back by table id. The library
 * keeps the loaded map and the pipeline depths as global state, so the fixture cleans up after
 * each test and keeps log lines in a per-test capture. Two kinds of failure are told apart:
 * unknown names and missing sections return P4PD_FAIL with a log line, while unreadable or
 * incomplete JSON throws a ptree error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/test/support.hpp"
#include "sdk/test/trace_capture.hpp"
#include "sdk/trace.hpp"
#include "vamir/p4tbl_desc.hpp"

namespace {

// One table object of the map format, with every required key; extra
// ends it and holds "num_threads" at least.
std::string
table_json (const std::string &name, const std::string &extra = R"(, "num_threads": 1)",
            const std::string &overflow = "")
{
    // The extra text is pasted in as it stands, so it must begin with a comma. "stage" is quoted
    // and "stage_table_id" is bare, so both spellings of a number pass through the reader. An
    // empty overflow string means that the table has no overflow table.
    return R"({"name": ")" + name +
           R"(", "match_type": "indexed", "direction": "ingress", "overflow": ")" + overflow +
           R"(", "overflow_parent": "", "hash_type": 0, "stage": "2", "stage_table_id": 1,
              "num_entries": 64)" +
           extra + "}";
}

// The library state outlives a fixture object, so a test that needs a loaded map must load it
// itself.
class P4TableMapTest : public ::testing::Test {
protected:
    sdk::test::trace_capture trace_;

    void TearDown() override
    {
        // This drops the records but not the depths, so a test that checks exact depths has to
        // load a map that sets them.
        p4pd_cleanup();
    }

    p4pd_error_t load(const std::string &cfg_path, const char *file)
    {
        // The initialiser is positional and must follow the field order of p4pd_cfg_t. The config
        // holds a bare pointer into cfg_path, which stays valid for the length of the p4pd_init
        // call.
        p4pd_cfg_t cfg = {file, "vamir_p4", "vamir_rxdma", "vamir_txdma", cfg_path.c_str()};
        return p4pd_init(&cfg);
    }

    // Writes a map and loads it.
    p4pd_error_t load_map(const std::string &json)
    {
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before load reads it; a named stream would still be open then.
        std::ofstream(dir_ + "/map.json") << json;
        return load(dir_, "map.json");
    }

    p4pd_error_t load_tables(const std::string &tables)
    {
        // The argument is a comma-separated list of table objects, and an empty string gives an
        // empty list. The empty "global" is needed because a map without that key is refused.
        return load_map(R"({"global": {}, "tables": [)" + tables + "]}");
    }

    static p4pd_table_properties_t *props(uint32_t id)
    {
        p4pd_table_properties_t *p = nullptr;
        // Null stands for any failure of the getter, whether no map is loaded or the id is too
        // high. Tests that dereference the result directly rely on an earlier successful load.
        return p4pd_table_properties_get(id, &p) == P4PD_SUCCESS ? p : nullptr;
    }

    // Id 1 has a record in any loaded map, even one with no tables, so a null here means that no
    // map is loaded.
    static bool loaded(void) { return props(1) != nullptr; }

    // Must stay declared before dir_, since members are initialised in declaration order and dir_
    // is read from this object.
    sdk::test::temp_dir scratch_{"p4_table_map_test"};
    std::string dir_ = scratch_.path();
};

// Compares the shipped map with the compiled-in catalogue, so a change to one of them without the
// other shows up here by table name.
TEST_F(P4TableMapTest, BundledMapDescribesEveryTableOfTheCatalogue)
{
    ASSERT_EQ(load(CONF_DIR, "vamir/p4_table_map.json"), P4PD_SUCCESS);
    using p4tbl::kind_e;
    for (uint32_t id = 1; id < P4TBL_ID_TBLMAX; id++) {
        const p4tbl::table_s &t = p4tbl::tables[id];
        const p4pd_table_properties_t *p = props(id);
        ASSERT_NE(p, nullptr);
        SCOPED_TRACE(t.name);
        EXPECT_STREQ(p->table_name, t.name);
        EXPECT_EQ(p->table_id, id);
        EXPECT_EQ(p->swkey_size, t.swkey_size);
        EXPECT_EQ(p->sw_action_data_size, t.swdata_size);
        EXPECT_GT(p->num_entries, 0u);
        EXPECT_NE(p->direction, P4PD_TABLE_DIRECTION_NONE);
        EXPECT_EQ(p->write_mode, P4PD_TABLE_WRITE_MODE_DEFAULT);
        // Indexed by the numeric value of kind_e, so reordering that enum or adding a kind needs
        // the same change here. Two kinds share P4PD_MATCH_HASH, and only kind_e::HASH is expected
        // to have an overflow table.
        const p4pd_match_type_ match[] = {P4PD_MATCH_HASH, P4PD_MATCH_HASH, P4PD_MATCH_HASH_TCAM,
                                          P4PD_MATCH_TCAM_SRAM, P4PD_MATCH_INDEXED};
        EXPECT_EQ(p->match_type, match[static_cast<int>(t.kind)]);
        EXPECT_EQ(p->has_overflow, t.kind == kind_e::HASH);
        EXPECT_EQ(p->has_overflow_parent, t.kind == kind_e::OTCAM);
        // The catalogue uses one field, t.overflow, for both directions of the link: a hash table
        // names its overflow table there, and an OTCAM names its parent.
        if (t.kind == kind_e::HASH) {
            EXPECT_EQ(p->overflow_table_id, t.overflow);
        }
        if (t.kind == kind_e::OTCAM) {
            EXPECT_EQ(p->overflow_parent_table_id, t.overflow);
        }
        EXPECT_EQ(p->has_hbm, t.memory == p4tbl::memory_e::HBM);
        if (p->has_hbm) {
            // Each entry fits its slot: the widest HBM entries are the
            // flow entries of 944 bits.
            uint32_t bits = t.kind == kind_e::WIDEKEY_HASH ? 944 : t.hwdata_bits + 8 * t.action_pc;
            // The width is counted in bytes, hence the factor 8. For tables that are not wide-key,
            // the action pc adds one byte to the data bits when action_pc is 1.
            EXPECT_GE(p->hbm.entry_width * 8u, bits);
            // The end index is inclusive: 1024 entries end at index 1023, which also requires the
            // region to start at 0.
            EXPECT_EQ(p->hbm.entry_end_index + 1, p->num_entries);
        }
    }
    // At least the indices that the table-level API accepts.
    const struct {
        uint32_t id, entries;
    } limits[] = {{16, 1024},    {17, 1024},    {18, 4096},    {19, 4096},    {20, 1},
                  {21, 2097152}, {22, 2097152}, {23, 2097152}, {24, 4096},    {25, 1},
                  {26, 16384},   {27, 16384},   {28, 4096},    {29, 4096},    {30, 16},
                  {31, 8192},    {32, 2097152}, {33, 2097152}, {34, 8192},    {35, 2097152},
                  {36, 2097152}, {37, 1024},    {38, 16},      {39, 1},       {40, 16384}};
    // These are lower bounds, so a table in the map may grow without a change here, but it must
    // not shrink below its limit.
    for (const auto &l : limits) {
        EXPECT_GE(props(l.id)->num_entries, l.entries) << l.id;
    }
    EXPECT_GT(p4pd_sram_table_depth_get(P4PD_PIPELINE_INGRESS), 0u);
    EXPECT_GT(p4pd_tcam_table_depth_get(P4PD_PIPELINE_EGRESS), 0u);

    // Id 0 has the zero record; 49 is one past the last table.
    ASSERT_NE(props(0), nullptr);
    EXPECT_EQ(props(0)->table_name, nullptr);
    EXPECT_EQ(props(49), nullptr);
    // A clean load logs nothing, which is what lets other tests take the first captured message as
    // the failure.
    EXPECT_TRUE(trace_.messages().empty());
}

TEST_F(P4TableMapTest, EmptyTablesLoadAsZeroRecords)
{
    ASSERT_EQ(load_tables(""), P4PD_SUCCESS);
    static const p4pd_table_properties_t zero{};
    for (uint32_t id = 1; id < P4TBL_ID_TBLMAX; id++) {
        ASSERT_NE(props(id), nullptr);
        // The comparison covers every byte of the record, so any non-zero default written for a
        // table that the map leaves out would fail here.
        EXPECT_EQ(memcmp(props(id), &zero, sizeof(zero)), 0) << id;
    }
}

// In both cases a valid l2seg entry comes before the bad name, so records already read must be
// dropped along with the rest.
TEST_F(P4TableMapTest, UnknownTableNamesFailTheWholeLoadWithALogLine)
{
    const struct {
        const char *what;
        std::string tables, logged;
    } cases[] = {
        {"overflow", table_json("l2seg") + "," + table_json("lif_mapping", R"(, "num_threads": 1)", "no_such_table"),
         "overflow of table lif_mapping names unknown table no_such_table"},
        {"name", table_json("l2seg") + "," + table_json("l2segs"), "unknown table l2segs"},
    };
    for (const auto &c : cases) {
        trace_.clear();
        // Loading a good map first shows that the failed load also removes the earlier map, and
        // does not merely fail to install the new one.
        ASSERT_EQ(load_tables(table_json("flow")), P4PD_SUCCESS);
        EXPECT_EQ(load_tables(c.tables), P4PD_FAIL) << c.what;
        EXPECT_FALSE(loaded()) << c.what;
        ASSERT_FALSE(trace_.messages().empty()) << c.what;
        EXPECT_NE(trace_.messages()[0].find(c.logged), std::string::npos) << trace_.messages()[0];
    }
}

// These failures are returned, not thrown, and each one logs exactly one line.
TEST_F(P4TableMapTest, MissingGlobalOrTablesFails)
{
    EXPECT_EQ(load_map(R"({"tables": []})"), P4PD_FAIL);
    EXPECT_EQ(load_map(R"({"global": {}})"), P4PD_FAIL);
    EXPECT_FALSE(loaded());
    EXPECT_EQ(trace_.messages().size(), 2u);
}

TEST_F(P4TableMapTest, FieldsFollowTheirKeys)
{
    // Shared by the "sram" and "tcam" keys below, which shows that both are read by the same
    // rules. It mixes quoted and bare numbers.
    std::string region = R"({"entry_width": 4, "entry_width_bits": "64", "entry_start_index": 10,
        "entry_end_index": 73, "layout": {"top_left": {"x": 1, "y": 2, "block": 3},
        "bottom_right": {"x": 4, "y": 5, "block": 300}}, "num_buckets": 4})";
    // The first table names its overflow table before that table appears in the list, so names
    // must resolve without regard to order.
    ASSERT_EQ(load_tables(
                  R"({"name": "vlan_mapping", "match_type": "hash", "direction": "ingress",
                      "overflow": "vlan_mapping_otcam", "overflow_parent": "", "hash_type": 2,
                      "stage": 3, "stage_table_id": "1", "num_entries": 4096,
                      "token_refresh_rate": 7, "sram": )" +
                  region + R"(, "num_threads": 3, "thread_tbl_ids": {"1": 8, "2": 9}},)" +
                  R"({"name": "vlan_mapping_otcam", "match_type": "Hash", "direction": "both",
                      "overflow": "", "overflow_parent": "vlan_mapping", "hash_type": 0,
                      "stage": 3, "stage_table_id": 2, "num_entries": 256, "tcam": )" +
                  region + R"(, "hbm": {"entry_width": 64, "entry_start_index": 0,
                      "entry_end_index": 255}, "num_threads": 1, "thread_tbl_ids": {"1": 5}})"),
              P4PD_SUCCESS);
    const p4pd_table_properties_t *h = props(P4TBL_ID_VLAN_MAPPING);
    EXPECT_EQ(h->match_type, P4PD_MATCH_HASH);
    EXPECT_EQ(h->pipeline, P4PD_PIPELINE_INGRESS);
    EXPECT_TRUE(h->has_overflow);
    EXPECT_EQ(h->overflow_table_id, P4TBL_ID_VLAN_MAPPING_OTCAM);
    EXPECT_EQ(h->hash_type, 2);
    EXPECT_EQ(h->stage, 3);
    EXPECT_EQ(h->stage_table_id, 1);
    EXPECT_EQ(h->token_refresh_rate, 7u);
    EXPECT_EQ(h->sram.entry_width_bits, 64);
    EXPECT_EQ(h->sram.entry_end_index, 73u);
    EXPECT_EQ(h->sram.top_left_block, 3);
    // The block field holds 8 bits, so 300 is stored as 300 - 256 = 44 and the load still
    // succeeds.
    EXPECT_EQ(h->sram.bottom_right_block, 300 % 256);    // cut to its field
    EXPECT_EQ(h->sram.num_buckets, 4);
    EXPECT_EQ(h->has_hbm, 0u);
    EXPECT_EQ(h->num_threads, 3);
    // Thread ids start at 1: with three threads, keys "1" and "2" fill slots 1 and 2, and slot 0
    // stays zero.
    EXPECT_EQ(h->thread_tbl_ids[0], 0);
    EXPECT_EQ(h->thread_tbl_ids[1], 8);
    EXPECT_EQ(h->thread_tbl_ids[2], 9);

    const p4pd_table_properties_t *o = props(P4TBL_ID_VLAN_MAPPING_OTCAM);
    // Match types are case-sensitive, so "Hash" is not "hash" and becomes P4PD_MATCH_OTHER.
    // Likewise the direction "both" gives no direction but the egress pipeline, and neither fails
    // the load.
    EXPECT_EQ(o->match_type, P4PD_MATCH_OTHER);
    EXPECT_EQ(o->direction, P4PD_TABLE_DIRECTION_NONE);
    EXPECT_EQ(o->pipeline, P4PD_PIPELINE_EGRESS);
    EXPECT_FALSE(o->has_overflow);
    EXPECT_TRUE(o->has_overflow_parent);
    EXPECT_EQ(o->overflow_parent_table_id, P4TBL_ID_VLAN_MAPPING);
    EXPECT_EQ(o->token_refresh_rate, 0u);
    EXPECT_EQ(o->tcam.top_left_x, 1);
    EXPECT_EQ(o->has_hbm, 1u);
    EXPECT_EQ(o->hbm.entry_width, 64);
    EXPECT_EQ(o->hbm.entry_end_index, 255u);
    EXPECT_EQ(o->thread_tbl_ids[1], 0);    // one thread: the ids are not read
}

TEST_F(P4TableMapTest, ThreadIdsBeyondTheRecordsSlotsAreNotStored)
{
    std::string ids;
    for (int i = 1; i < 12; i++) {
        // Builds "1": 21, "2": 22 and so on up to "11": 31, with a comma before each pair but the
        // first.
        ids += (i > 1 ? ", \"" : "\"") + std::to_string(i) + "\": " + std::to_string(i + 20);
    }
    ASSERT_EQ(load_tables(table_json("l2seg", R"(, "num_threads": 12, "thread_tbl_ids": {)" +
                                                  ids + "}")),
              P4PD_SUCCESS);
    const p4pd_table_properties_t *p = props(P4TBL_ID_L2SEG);
    // The thread count is kept as given although not all ids are stored. Slot 9 holds 9 + 20 = 29,
    // while ids 10 and 11 must not spill into the next field.
    EXPECT_EQ(p->num_threads, 12);
    EXPECT_EQ(p->thread_tbl_ids[9], 29);
    EXPECT_EQ(p->token_refresh_rate, 0u);    // the field behind the slots
}

TEST_F(P4TableMapTest, BadMapsRaiseTheReaderErrorAndLeaveNoMapLoaded)
{
    namespace pt = boost::property_tree;
    // In order: text that does not parse, a table without its required keys, three threads with
    // only id "1" where "2" is needed too, and a width that is not a number.
    const std::string bad[] = {
        "{not json",
        R"({"global": {}, "tables": [{"name": "l2seg"}]})",
        R"({"global": {}, "tables": [)" + table_json("l2seg", R"(, "num_threads": 3,
            "thread_tbl_ids": {"1": 4}})") + "]}",
        R"({"global": {}, "tables": [)" + table_json("l2seg", R"(, "num_threads": 1, "hbm": {"entry_width": "x",
            "entry_start_index": 0, "entry_end_index": 1})") + "]}",
    };
    for (const std::string &json : bad) {
        ASSERT_EQ(load_tables(table_json("flow")), P4PD_SUCCESS);
        // Parse errors, missing keys and bad values have different exception types in Boost, and
        // ptree_error is their common base.
        EXPECT_THROW(load_map(json), pt::ptree_error) << json;
        EXPECT_FALSE(loaded()) << json;
    }
    EXPECT_THROW(load(dir_, "no_such_map.json"), pt::ptree_error);
}

TEST_F(P4TableMapTest, DepthsComeFromGlobalAndOutliveCleanup)
{
    ASSERT_EQ(load_map(R"({"global": {"tcam": {"ingress": {"depth": 2}, "egress": {"depth": 3}},
        "sram": {"ingress": {"depth": "4"}}, "other": 1}, "tables": []})"),
              P4PD_SUCCESS);
    // The second load replaces the SRAM ingress depth 4 by 5 and sets egress to 6, but has no
    // "tcam" key, so 2 and 3 from the first map must survive it.
    ASSERT_EQ(load_map(R"({"global": {"sram": {"ingress": {"depth": 5}, "egress": {"depth": 6}}},
        "tables": []})"),
              P4PD_SUCCESS);
    p4pd_cleanup();
    EXPECT_EQ(p4pd_sram_table_depth_get(P4PD_PIPELINE_INGRESS), 5u);
    EXPECT_EQ(p4pd_sram_table_depth_get(P4PD_PIPELINE_EGRESS), 6u);
    // A map without "tcam" leaves the TCAM depths as they were.
    EXPECT_EQ(p4pd_tcam_table_depth_get(P4PD_PIPELINE_INGRESS), 2u);
    EXPECT_EQ(p4pd_tcam_table_depth_get(P4PD_PIPELINE_EGRESS), 3u);
}

TEST_F(P4TableMapTest, SettersAndGetterNeedALoadedMapAndAnIdBelowTheMaximum)
{
    p4pd_table_properties_t *p = nullptr;
    EXPECT_EQ(p4pd_table_properties_get(1, &p), P4PD_FAIL);
    EXPECT_EQ(p4pd_table_properties_set_write_mode(1, P4PD_TABLE_WRITE_MODE_NONE), P4PD_FAIL);
    ASSERT_EQ(load_tables(table_json("l2seg")), P4PD_SUCCESS);
    // The write mode and the read-through mode are set on the loaded record itself, so a later
    // lookup of the same id sees both.
    EXPECT_EQ(p4pd_table_properties_set_write_mode(24, P4PD_TABLE_WRITE_MODE_NONE), P4PD_SUCCESS);
    EXPECT_EQ(p4pd_table_properties_set_read_thru_mode(24, true), P4PD_SUCCESS);
    // Id 49 is refused even with a map loaded, so the range check is separate from the check for a
    // map.
    EXPECT_EQ(p4pd_table_properties_set_read_thru_mode(49, true), P4PD_FAIL);
    EXPECT_EQ(props(24)->write_mode, P4PD_TABLE_WRITE_MODE_NONE);
    EXPECT_TRUE(props(24)->read_thru_mode);
    p4pd_cleanup();
    EXPECT_EQ(p4pd_table_properties_get(24, &p), P4PD_FAIL);
    EXPECT_EQ(p4pd_table_properties_set_read_thru_mode(24, false), P4PD_FAIL);
}

TEST(P4TableMapDeathTest, DepthGettersTakeOnlyIngressOrEgress)
{
    // The patterns contain the full function signature as the failed check prints it, so a change
    // to the return or parameter type must be repeated here.
    EXPECT_DEATH(p4pd_sram_table_depth_get(P4PD_PIPELINE_RXDMA),
                 "uint32_t p4pd_sram_table_depth_get\\(p4pd_pipeline_t\\).*`0'");
    EXPECT_DEATH(p4pd_tcam_table_depth_get(P4PD_PIPELINE_SXDMA),
                 "uint32_t p4pd_tcam_table_depth_get\\(p4pd_pipeline_t\\)");
}

}    // namespace
