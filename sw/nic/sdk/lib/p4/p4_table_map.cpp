// The P4 pipeline's table map: one property record per P4 table and the
// depths of the pipeline-wide SRAM and TCAM.
#include "p4_assert.hpp"
#include "p4_table_map_reader.hpp"
#include "sdk/lib/p4/p4_api.hpp"

namespace pt = boost::property_tree;

namespace {

static_assert(P4PD_TBL_NAME_MAX_LEN == p4map::TBL_NAME_LEN);

// Depths of the pipeline-wide memories, by pipeline (ingress, egress).
struct depths_s {
    uint32_t sram[2], tcam[2];
} g_depths;

// Returns false only when "global" is absent. Keys other than "sram" and "tcam" are skipped, and a
// pipeline the map leaves out keeps its earlier depth, which is 0 at start-up. The depths live
// outside the table records, so p4pd_cleanup does not reset them.
bool
read_depths (const pt::ptree &root)
{
    auto global = root.get_child_optional("global");
    if (!global) {
        return false;
    }
    for (const auto &[key, node] : *global) {
        uint32_t *depth = key == "sram" ? g_depths.sram : key == "tcam" ? g_depths.tcam : nullptr;
        if (depth == nullptr) {
            continue;
        }
        if (auto in = node.get_child_optional("ingress")) {
            depth[P4PD_PIPELINE_INGRESS] = p4map::number<uint32_t>(*in, "depth");
        }
        if (auto eg = node.get_child_optional("egress")) {
            depth[P4PD_PIPELINE_EGRESS] = p4map::number<uint32_t>(*eg, "depth");
        }
    }
    return true;
}

// With load_once false, each p4pd_init reads the map again. With p4 set, read_table derives the
// pipeline from the table's direction and does not use the pipeline value given here.
constexpr p4map::program_s p4_program = {
    .owner = P4PD_OWNER_P4,
    .first_named_id = P4PD_FIRST_NAMED_TABLE_ID,
    .p4 = true,
    .pipeline = P4PD_PIPELINE_INGRESS,
    .token_refresh_rate = true,
    .load_once = false,
    .missing_file_fails = false,
    .read_global = read_depths,
};

p4map::table_map g_map(p4_program);

// Guards the two-element depth arrays, which are indexed by the pipeline value itself.
bool
ingress_or_egress (p4pd_pipeline_t pipeline)
{
    return pipeline == P4PD_PIPELINE_INGRESS || pipeline == P4PD_PIPELINE_EGRESS;
}

}    // namespace

// A repeated call builds new records: pointers handed out by p4pd_table_properties_get dangle
// afterwards, and write modes, read-through flags and HBM addresses set since the last load are
// lost.
p4pd_error_t
p4pd_init (p4pd_cfg_t *cfg)
{
    return g_map.load(cfg);
}

void
p4pd_cleanup (void)
{
    g_map.release();
}

p4pd_error_t
p4pd_table_properties_get (uint32_t tableid, p4pd_table_properties_t **table_ctx)
{
    return g_map.get(tableid, table_ctx);
}

// Changes only the record; the next successful p4pd_init puts the default mode back.
p4pd_error_t
p4pd_table_properties_set_write_mode (uint32_t tableid, p4pd_table_write_mode_ write_mode)
{
    p4pd_table_properties_t *t = g_map.record(tableid);
    if (t == nullptr) {
        return P4PD_FAIL;
    }
    t->write_mode = write_mode;
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_table_properties_set_read_thru_mode (uint32_t tableid, bool read_thru)
{
    p4pd_table_properties_t *t = g_map.record(tableid);
    if (t == nullptr) {
        return P4PD_FAIL;
    }
    t->read_thru_mode = read_thru;
    return P4PD_SUCCESS;
}

void
p4pd_hbm_table_address_set (uint32_t tableid, sdk::types::mem_addr_t addr,
                            sdk::types::mem_addr_t addr2, p4pd_table_cache_t cache)
{
    g_map.hbm_table_address_set(tableid, addr, addr2, cache);
}

// Gives 0 until a map with an SRAM depth for this pipeline has been read.
uint32_t
p4pd_sram_table_depth_get (p4pd_pipeline_t pipeline)
{
    if (!ingress_or_egress(pipeline)) {
        P4_ASSERT(0);
    }
    return g_depths.sram[pipeline];
}

uint32_t
p4pd_tcam_table_depth_get (p4pd_pipeline_t pipeline)
{
    if (!ingress_or_egress(pipeline)) {
        P4_ASSERT(0);
    }
    return g_depths.tcam[pipeline];
}
