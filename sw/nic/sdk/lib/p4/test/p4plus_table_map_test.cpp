/*
 * Checks the table-map loaders of the three P4+ programs through one set of helpers. The programs
 * array gives each program's loader, getter, cleanup and id range, so that one loop can run the
 * same checks on all three. A test points a loader at a bundled map or at a map.json it has just
 * written, then reads the records back by id or by name. The loaded records outlive a test, so the
 * fixture cleans up every program after each one. Where the programs behave differently, as in
 * reloading a map or reporting a missing file, the tests pin the difference.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <string>

#include "p4plus/p4pluspd.hpp"
#include "sdk/lib/p4/p4plus_api.hpp"
#include "sdk/test/support.hpp"

namespace {

// The loaders, getters and cleanups of one P4+ program.
struct program_s {
    const char *name;
    p4pd_error_t (*init)(p4pd_cfg_t *);
    p4pd_error_t (*get)(uint32_t, p4pd_table_properties_t **);
    void (*cleanup)(void);
    // The range is half open: max_id is a bound and has no record, so loops run while id < max_id.
    uint32_t min_id, max_id;
    p4pd_pipeline_t pipeline;
    const char *bundled_map;
    const char *a_table;    // named by the program
    // Each program has its own generated size array, so a function pointer hides which one is
    // indexed; the lambdas below capture nothing and therefore convert to it.
    uint16_t (*swdata_size)(uint32_t id);
};

// The order matters: tests pick programs by position, 0 for receive, 1 for transmit and 2 for
// sxdma.
const program_s programs[] = {
    {"rxdma", p4pluspd_rxdma_init, p4pluspd_rxdma_table_properties_get,
     p4pluspd_rxdma_cleanup, P4_RXDMA_TBL_ID_TBLMIN, P4_RXDMA_TBL_ID_TBLMAX,
     P4PD_PIPELINE_RXDMA, "vamir/rxdma_table_map.json", "eth_rx_rss_params",
     [](uint32_t id) { return p4pd_rxdma_tbl_sw_action_data_size[id]; }},
    {"txdma", p4pluspd_txdma_init, p4pluspd_txdma_table_properties_get,
     p4pluspd_txdma_cleanup, P4_TXDMA_TBL_ID_TBLMIN, P4_TXDMA_TBL_ID_TBLMAX,
     P4PD_PIPELINE_TXDMA, "vamir/txdma_table_map.json", "tx_table_rate_limiter",
     [](uint32_t id) { return p4pd_txdma_tbl_sw_action_data_size[id]; }},
    {"sxdma", p4pluspd_sxdma_init, p4pluspd_sxdma_table_properties_get,
     p4pluspd_sxdma_cleanup, P4_SXDMA_TBL_ID_TBLMIN, P4_SXDMA_TBL_ID_TBLMAX,
     P4PD_PIPELINE_SXDMA, "vamir/sxdma_table_map.json", "sx_stage0_lif_qstate",
     [](uint32_t id) { return p4pd_sxdma_tbl_sw_action_data_size[id]; }},
};

// Builds one entry of the "tables" list. The extra text lands between the last field and the
// closing brace, so it must bring its own leading comma, as in , "token_refresh_rate": 5.
std::string
table_json (const std::string &name, const std::string &extra = "",
            const std::string &overflow = "", const std::string &overflow_parent = "")
{
    return R"({"name": ")" + name +
           R"(", "match_type": "indexed", "direction": "egress", "overflow": ")" + overflow +
           R"(", "overflow_parent": ")" + overflow_parent +
           R"(", "hash_type": 0, "stage": 1, "stage_table_id": 2, "num_entries": 64,
              "num_threads": 1)" +
           extra + "}";
}

class P4PlusTableMapTest : public ::testing::Test {
protected:
    // Runs for programs the test never loaded and for those it has already cleaned up, so a
    // cleanup must bear being called with nothing loaded.
    void TearDown() override
    {
        for (const program_s &p : programs) {
            p.cleanup();
        }
    }

    p4pd_error_t load(const program_s &p, const std::string &cfg_path, const char *file)
    {
        // The configuration borrows the characters of cfg_path, which live until init returns.
        p4pd_cfg_t cfg = {file, "vamir_p4", "vamir_rxdma", "vamir_txdma", cfg_path.c_str()};
        return p.init(&cfg);
    }

    p4pd_error_t load_tables(const program_s &p, const std::string &tables)
    {
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before load reads it. An empty tables string gives a valid map with an empty
        // list.
        std::ofstream(dir_ + "/map.json") << R"({"tables": [)" + tables + "]}";
        return load(p, dir_, "map.json");
    }

    static p4pd_table_properties_t *props(const program_s &p, uint32_t id)
    {
        p4pd_table_properties_t *t = nullptr;
        // A getter that fails counts as no record, so callers need only a null check.
        return p.get(id, &t) == P4PD_SUCCESS ? t : nullptr;
    }

    // The record of the table with that name, or null.
    static p4pd_table_properties_t *find(const program_s &p, const char *name)
    {
        for (uint32_t id = p.min_id; id < p.max_id; id++) {
            p4pd_table_properties_t *t = props(p, id);
            // The null check on the name must come first, because building a std::string from a
            // null pointer is undefined.
            if (t && t->table_name && std::string(t->table_name) == name) {
                return t;
            }
        }
        return nullptr;
    }

    // Must stay declared before dir_, whose initialiser calls path() on it; members are
    // initialised in order of declaration.
    sdk::test::temp_dir scratch_{"p4plus_table_map_test"};
    std::string dir_ = scratch_.path();
};

TEST_F(P4PlusTableMapTest, BundledMapsHoldTheTablesTheSystemReads)
{
    for (const program_s &p : programs) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(load(p, CONF_DIR, p.bundled_map), P4PD_SUCCESS);
        // Every id of the range has a record except the maximum.
        for (uint32_t id = p.min_id; id < p.max_id; id++) {
            ASSERT_NE(props(p, id), nullptr) << id;
        }
        EXPECT_EQ(props(p, p.max_id), nullptr);
        const p4pd_table_properties_t *t = find(p, p.a_table);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->pipeline, p.pipeline);
        EXPECT_EQ(t->write_mode, P4PD_TABLE_WRITE_MODE_NONE);
        EXPECT_EQ(t->sw_action_data_size, p.swdata_size(t->table_id));
    }
    // The ids are written out as numbers, so a table that moves to another id fails here even when
    // its name can still be found.
    const struct {
        const program_s &program;
        uint32_t id;
        const char *name;
        p4pd_match_type_ match;
        uint16_t swdata_size;
        bool hbm;
    } used[] = {
        {programs[0], 103, "kyv_rx_rss_indir", P4PD_MATCH_OTHER, 0, false},
        {programs[0], 104, "rx_stage0_lif_qstate", P4PD_MATCH_MPU, 0, false},
        {programs[0], 106, "rx_stage0_app_header", P4PD_MATCH_MPU, 0, false},
        {programs[0], 137, "eth_rx_rss_params", P4PD_MATCH_INDEXED, 44, false},
        {programs[0], 138, "kyv_rx_rss_params", P4PD_MATCH_INDEXED, 42, false},
        {programs[1], 201, "tx_stage0_lif_qstate", P4PD_MATCH_MPU, 0, false},
        {programs[1], 233, "tx_table_rate_limiter", P4PD_MATCH_INDEXED, 16, true},
        {programs[2], 301, "sx_stage0_lif_qstate", P4PD_MATCH_MPU, 0, false},
    };
    for (const auto &u : used) {
        const p4pd_table_properties_t *t = props(u.program, u.id);
        ASSERT_NE(t, nullptr) << u.id;
        EXPECT_STREQ(t->table_name, u.name);
        // For example, 301 is stored as 301 - 256 = 45, while ids below 256 such as 233 are stored
        // unchanged. The stored id alone therefore cannot be passed back to the getter for the
        // sxdma program.
        EXPECT_EQ(t->table_id, u.id % 256);    // the record keeps the low 8 bits
        EXPECT_EQ(t->match_type, u.match) << u.id;
        EXPECT_EQ(t->sw_action_data_size, u.swdata_size) << u.id;
        EXPECT_EQ(t->has_hbm, u.hbm) << u.id;
        if (u.match == P4PD_MATCH_INDEXED) {
            EXPECT_GE(t->num_entries, 2048u) << u.id;    // one entry per LIF
        }
    }
    // The receive stage-0 tables share a stage.
    EXPECT_EQ(props(programs[0], 104)->stage, props(programs[0], 106)->stage);
    // Within the shared stage the two tables must still differ in their table number.
    EXPECT_NE(props(programs[0], 104)->stage_table_id,
              props(programs[0], 106)->stage_table_id);
}

TEST_F(P4PlusTableMapTest, FieldsDifferFromTheP4MapAsEachProgramNeeds)
{
    for (const program_s &p : programs) {
        SCOPED_TRACE(p.name);
        // Names an overflow table and a parent that are not in the map, and the load must still
        // succeed. The direction in the JSON is egress for all three programs.
        ASSERT_EQ(load_tables(p, table_json(p.a_table, R"(, "token_refresh_rate": 5)",
                                            "no_such_table", "x")),
                  P4PD_SUCCESS);
        const p4pd_table_properties_t *t = find(p, p.a_table);
        ASSERT_NE(t, nullptr);
        // Only the transmit program carries token refresh rates.
        EXPECT_EQ(t->token_refresh_rate, p.pipeline == P4PD_PIPELINE_TXDMA ? 5u : 0u);
        // An overflow table the program lacks is 0xff; parents are not
        // looked up.
        EXPECT_TRUE(t->has_overflow);
        EXPECT_EQ(t->overflow_table_id, 0xff);
        EXPECT_TRUE(t->has_overflow_parent);
        EXPECT_EQ(t->overflow_parent_table_id, 0);
        // The program's pipeline, whatever the direction.
        EXPECT_EQ(t->direction, P4PD_TABLE_DIRECTION_EGRESS);
        EXPECT_EQ(t->pipeline, p.pipeline);
        EXPECT_EQ(t->write_mode, P4PD_TABLE_WRITE_MODE_NONE);
    }
}

TEST_F(P4PlusTableMapTest, UnknownNamesAndMissingTablesFailTheLoad)
{
    for (const program_s &p : programs) {
        SCOPED_TRACE(p.name);
        p.cleanup();
        // A table the program knows comes before the unknown one, and afterwards even the lowest
        // id has no record: a failed load leaves nothing behind.
        EXPECT_EQ(load_tables(p, table_json(p.a_table) + "," + table_json("flow")),
                  P4PD_FAIL);
        EXPECT_EQ(props(p, p.min_id), nullptr);
        // Well-formed JSON without a "tables" list fails by return code and raises no exception.
        std::ofstream(dir_ + "/map.json") << R"({"global": {}})";
        EXPECT_EQ(load(p, dir_, "map.json"), P4PD_FAIL);
        EXPECT_EQ(props(p, p.min_id), nullptr);
    }
}

TEST_F(P4PlusTableMapTest, MissingFilesFailOrRaiseTheReaderError)
{
    EXPECT_THROW(load(programs[0], dir_, "no_such_map.json"),
                 boost::property_tree::ptree_error);
    EXPECT_THROW(load(programs[1], dir_, "no_such_map.json"),
                 boost::property_tree::ptree_error);
    // The sxdma loader reports the same missing file by its return code, so code that handles all
    // three programs must expect both forms.
    EXPECT_EQ(load(programs[2], dir_, "no_such_map.json"), P4PD_FAIL);
}

TEST_F(P4PlusTableMapTest, ReceiveAndTransmitMapsLoadOnceTheSxdmaMapEveryTime)
{
    for (const program_s &p : programs) {
        SCOPED_TRACE(p.name);
        ASSERT_EQ(load_tables(p, table_json(p.a_table)), P4PD_SUCCESS);
        // The second map is empty and loads with success either way, so the return code does not
        // tell whether it was read. The table from the first map does: still found means the
        // second file was ignored, gone means it replaced the first.
        ASSERT_EQ(load_tables(p, ""), P4PD_SUCCESS);
        bool reread = find(p, p.a_table) == nullptr;
        EXPECT_EQ(reread, p.pipeline == P4PD_PIPELINE_SXDMA);
        p.cleanup();
        EXPECT_EQ(props(p, p.min_id), nullptr);
    }
}

TEST_F(P4PlusTableMapTest, HbmAddressesGoToLoadedRecordsOnly)
{
    // Only the receive and transmit programs are listed with an address setter.
    const struct {
        const program_s &program;
        void (*set)(uint32_t, sdk::types::mem_addr_t, sdk::types::mem_addr_t,
                    p4pd_table_cache_t);
    } setters[] = {{programs[0], p4pd_rxdma_hbm_table_address_set},
                   {programs[1], p4pd_txdma_hbm_table_address_set}};
    for (const auto &s : setters) {
        SCOPED_TRACE(s.program.name);
        // Without a map, and at the maximum id, there is no record to write.
        s.set(s.program.min_id, 0x1000, 0x2000, P4PD_TABLE_CACHE_RXDMA);
        ASSERT_EQ(load(s.program, CONF_DIR, s.program.bundled_map), P4PD_SUCCESS);
        s.set(s.program.max_id, 0x1000, 0x2000, P4PD_TABLE_CACHE_RXDMA);
        // The addresses and the cache differ from those of the two calls above, so the checks
        // below can pass only if this call wrote the record.
        s.set(s.program.min_id, 0xC0001000, 0xC0002000, P4PD_TABLE_CACHE_TXDMA);
        const p4pd_table_properties_t *t = props(s.program, s.program.min_id);
        EXPECT_EQ(t->hbm_table_address, 0xC0001000u);
        EXPECT_EQ(t->hbm_table_address2, 0xC0002000u);
        EXPECT_EQ(t->cache, P4PD_TABLE_CACHE_TXDMA);
    }
}

}    // namespace
