// The table map: one property record per P4 table, read from JSON at
// start. A map that names an unknown table is refused as a whole.
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "p4_assert.hpp"
#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/trace.hpp"
#include "vamir/p4pd.hpp"

namespace pt = boost::property_tree;

namespace {

p4pd_table_properties_t *g_tables;    // p4pd_tableid_max_get() records, or null

// Depths of the pipeline-wide memories, by pipeline (ingress, egress).
struct depths_s {
    uint32_t sram[2], tcam[2];
} g_depths;

void
release_tables (void)
{
    delete[] g_tables;
    g_tables = nullptr;
}

// Numbers are JSON numbers or strings of digits; each is stored cut to the
// width of its field.
template <typename T>
T
number (const pt::ptree &node, const char *path)
{
    return static_cast<T>(node.get<uint64_t>(pt::ptree::path_type(path, '.')));
}

// The P4 table id of a name, or -1.
int16_t
p4pd_tbl_name_to_id (const char *name)
{
    for (uint32_t id = p4pd_tableid_min_get(); id < p4pd_tableid_max_get(); id++) {
        if (strcmp(p4pd_tbl_names[id], name) == 0) {
            return static_cast<int16_t>(id);
        }
    }
    return -1;
}

p4pd_match_type_
match_type_from (const std::string &text)
{
    static constexpr const char *names[] = {"hash", "hash_tcam", "tcam_sram", "indexed",
                                            "mpu"};
    for (uint32_t i = 0; i < std::size(names); i++) {
        if (text == names[i]) {
            return static_cast<p4pd_match_type_>(i);
        }
    }
    return P4PD_MATCH_OTHER;
}

p4pd_table_direction_
direction_from (const std::string &text)
{
    if (text == "ingress") {
        return P4PD_TABLE_DIRECTION_INGRESS;
    }
    return text == "egress" ? P4PD_TABLE_DIRECTION_EGRESS : P4PD_TABLE_DIRECTION_NONE;
}

void
read_region (const pt::ptree &node, p4pd_table_region_t &r)
{
    r.entry_width = number<uint16_t>(node, "entry_width");
    r.entry_width_bits = number<uint16_t>(node, "entry_width_bits");
    r.entry_start_index = number<uint32_t>(node, "entry_start_index");
    r.entry_end_index = number<uint32_t>(node, "entry_end_index");
    r.top_left_x = number<uint16_t>(node, "layout.top_left.x");
    r.top_left_y = number<uint16_t>(node, "layout.top_left.y");
    r.top_left_block = number<uint8_t>(node, "layout.top_left.block");
    r.bottom_right_x = number<uint16_t>(node, "layout.bottom_right.x");
    r.bottom_right_y = number<uint16_t>(node, "layout.bottom_right.y");
    r.bottom_right_block = number<uint8_t>(node, "layout.bottom_right.block");
    r.num_buckets = number<uint8_t>(node, "num_buckets");
}

void
read_depths (const pt::ptree &global)
{
    for (const auto &[key, node] : global) {
        uint32_t *depth = key == "sram" ? g_depths.sram : key == "tcam" ? g_depths.tcam : nullptr;
        if (depth == nullptr) {
            continue;
        }
        if (auto in = node.get_child_optional("ingress")) {
            depth[P4PD_PIPELINE_INGRESS] = number<uint32_t>(*in, "depth");
        }
        if (auto eg = node.get_child_optional("egress")) {
            depth[P4PD_PIPELINE_EGRESS] = number<uint32_t>(*eg, "depth");
        }
    }
}

// Looks up a table named by a relation; false for an unknown name.
bool
read_relation (const std::string &table, const char *key, const std::string &other,
               bool &has, uint8_t &id)
{
    has = !other.empty();
    if (!has) {
        return true;
    }
    int16_t found = p4pd_tbl_name_to_id(other.c_str());
    if (found < 0) {
        SDK_TRACE_ERR("table map: %s of table %s names unknown table %s", key, table.c_str(),
                      other.c_str());
        return false;
    }
    id = static_cast<uint8_t>(found);
    return true;
}

void
read_threads (const pt::ptree &node, p4pd_table_properties_t &t)
{
    t.num_threads = number<uint8_t>(node, "num_threads");
    if (t.num_threads < 2) {
        return;
    }
    const pt::ptree &ids = node.get_child("thread_tbl_ids");
    // Thread ids beyond the record's slots have nowhere to go.
    uint32_t last = std::min<uint32_t>(t.num_threads, P4PD_TABLE_MAX_THREADS);
    for (uint32_t i = 1; i < last; i++) {
        t.thread_tbl_ids[i] = number<uint8_t>(ids, std::to_string(i).c_str());
    }
}

// Fills the record of one table object; false when it names an unknown
// table.
bool
read_table (const pt::ptree &node)
{
    std::string name = node.get<std::string>("name");
    std::string match_type = node.get<std::string>("match_type");
    std::string direction = node.get<std::string>("direction");
    std::string overflow = node.get<std::string>("overflow");
    std::string overflow_parent = node.get<std::string>("overflow_parent");

    int16_t id = p4pd_tbl_name_to_id(name.c_str());
    if (id < 0) {
        SDK_TRACE_ERR("table map: unknown table %s", name.c_str());
        return false;
    }
    p4pd_table_properties_t &t = g_tables[id];
    t.swkey_size = p4pd_tbl_swkey_size[id];
    t.sw_action_data_size = p4pd_tbl_sw_action_data_size[id];
    if (!read_relation(name, "overflow", overflow, t.has_overflow, t.overflow_table_id) ||
        !read_relation(name, "overflow_parent", overflow_parent, t.has_overflow_parent,
                       t.overflow_parent_table_id)) {
        return false;
    }
    t.table_name = p4pd_tbl_names[id];
    t.table_id = static_cast<uint8_t>(id);
    t.match_type = match_type_from(match_type);
    t.direction = direction_from(direction);
    t.hash_type = number<uint8_t>(node, "hash_type");
    t.stage = number<uint8_t>(node, "stage");
    t.stage_table_id = number<uint8_t>(node, "stage_table_id");
    t.num_entries = number<uint32_t>(node, "num_entries");
    t.token_refresh_rate = node.count("token_refresh_rate")
                               ? number<uint64_t>(node, "token_refresh_rate")
                               : 0;
    t.pipeline = t.direction == P4PD_TABLE_DIRECTION_INGRESS ? P4PD_PIPELINE_INGRESS
                                                             : P4PD_PIPELINE_EGRESS;
    t.write_mode = P4PD_TABLE_WRITE_MODE_DEFAULT;
    t.read_thru_mode = false;
    if (auto tcam = node.get_child_optional("tcam")) {
        read_region(*tcam, t.tcam);
    }
    if (auto sram = node.get_child_optional("sram")) {
        read_region(*sram, t.sram);
    }
    auto hbm = node.get_child_optional("hbm");
    t.has_hbm = hbm ? 1 : 0;
    if (hbm) {
        t.hbm.entry_width = number<uint16_t>(*hbm, "entry_width");
        t.hbm.entry_start_index = number<uint32_t>(*hbm, "entry_start_index");
        t.hbm.entry_end_index = number<uint32_t>(*hbm, "entry_end_index");
    }
    read_threads(node, t);
    return true;
}

p4pd_error_t
load (const std::string &path)
{
    pt::ptree root;
    pt::read_json(path, root);

    auto global = root.get_child_optional("global");
    if (!global) {
        SDK_TRACE_ERR("table map %s has no \"global\"", path.c_str());
        return P4PD_FAIL;
    }
    read_depths(*global);
    auto tables = root.get_child_optional("tables");
    if (!tables) {
        SDK_TRACE_ERR("table map %s has no \"tables\"", path.c_str());
        return P4PD_FAIL;
    }
    release_tables();
    g_tables = new (std::nothrow) p4pd_table_properties_t[p4pd_tableid_max_get()]();
    if (g_tables == nullptr) {
        return P4PD_FAIL;
    }
    for (const auto &entry : *tables) {
        if (!read_table(entry.second)) {
            SDK_TRACE_ERR("table map %s not loaded", path.c_str());
            return P4PD_FAIL;
        }
    }
    return P4PD_SUCCESS;
}

bool
ingress_or_egress (p4pd_pipeline_t pipeline)
{
    return pipeline == P4PD_PIPELINE_INGRESS || pipeline == P4PD_PIPELINE_EGRESS;
}

bool
valid_table (uint32_t tableid)
{
    return g_tables && tableid < p4pd_tableid_max_get();
}

}    // namespace

p4pd_error_t
p4pd_init (p4pd_cfg_t *cfg)
{
    p4pd_prep_p4tbl_names();
    p4pd_prep_p4tbl_sw_struct_sizes();
    p4pd_error_t rv;
    try {
        rv = load(std::string(cfg->cfg_path) + "/" + cfg->table_map_cfg_file);
    } catch (...) {
        // A map read halfway must not look loaded.
        release_tables();
        throw;
    }
    if (rv != P4PD_SUCCESS) {
        release_tables();
    }
    return rv;
}

void
p4pd_cleanup (void)
{
    release_tables();
}

p4pd_error_t
p4pd_table_properties_get (uint32_t tableid, p4pd_table_properties_t **table_ctx)
{
    if (!valid_table(tableid)) {
        return P4PD_FAIL;
    }
    *table_ctx = &g_tables[tableid];
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_table_properties_set_write_mode (uint32_t tableid, p4pd_table_write_mode_ write_mode)
{
    if (!valid_table(tableid)) {
        return P4PD_FAIL;
    }
    g_tables[tableid].write_mode = write_mode;
    return P4PD_SUCCESS;
}

p4pd_error_t
p4pd_table_properties_set_read_thru_mode (uint32_t tableid, bool read_thru)
{
    if (!valid_table(tableid)) {
        return P4PD_FAIL;
    }
    g_tables[tableid].read_thru_mode = read_thru;
    return P4PD_SUCCESS;
}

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
