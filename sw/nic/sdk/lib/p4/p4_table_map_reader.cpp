// Reading of the table-map format. A map that names an unknown table is
// refused as a whole.
#include "p4_table_map_reader.hpp"


#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#include "sdk/json_read.hpp"
#include "sdk/trace.hpp"

namespace pt = boost::property_tree;

namespace p4map {

namespace {

// A name's position in the list is its enum value, so "tcam_sram" gives 2; the list must keep the
// order of p4pd_match_type_. Text that is not listed is no error and gives P4PD_MATCH_OTHER.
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

// Serves the "tcam" and "sram" objects, which share this shape. The "hbm" object is read without
// layout or buckets, so read_table handles it itself.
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

// A count of 0 or 1 means there are no further thread ids to read. Otherwise the ids are keyed by
// thread number from "1": a count of 3 reads "1" and "2", and slot 0 keeps the zero of the fresh
// record. num_threads keeps the map's full count even when it exceeds the slots, so a loop over
// the slots needs its own bound.
void
read_threads (const pt::ptree &node, p4pd_table_properties_t &t)
{
    t.num_threads = number<uint8_t>(node, "num_threads");
    if (t.num_threads < 2) {
        return;
    }
    // get_child throws when "thread_tbl_ids" is missing, which ends the whole load through the
    // catch in load().
    const pt::ptree &ids = node.get_child("thread_tbl_ids");
    // Thread ids beyond the record's slots have nowhere to go.
    uint32_t last = std::min<uint32_t>(t.num_threads, P4PD_TABLE_MAX_THREADS);
    for (uint32_t i = 1; i < last; i++) {
        t.thread_tbl_ids[i] = number<uint8_t>(ids, std::to_string(i).c_str());
    }
}

}    // namespace

// Linear search by exact name, from the program's first named id up to but not including its
// maximum. It needs code_ set and the names prepared, which load() does before reading. Ids below
// first_named_id are never matched.
int32_t
table_map::name_to_id (const char *name) const
{
    for (uint32_t id = program_.first_named_id; id < code_->tableid_max_get(); id++) {
        if (strcmp(code_->tbl_names[id], name) == 0) {
            return static_cast<int32_t>(id);
        }
    }
    return -1;
}

// An overflow table of a P4 table must exist; a P4+ program's unknown one
// is kept as 0xff.
bool
table_map::read_overflow (const std::string &table, const std::string &other,
                          p4pd_table_properties_t &t) const
{
    t.has_overflow = !other.empty();
    if (!t.has_overflow) {
        return true;
    }
    int32_t found = name_to_id(other.c_str());
    if (found < 0 && program_.p4) {
        SDK_TRACE_ERR("table map: overflow of table %s names unknown table %s", table.c_str(),
                      other.c_str());
        return false;
    }
    // For a P4+ program the -1 of a failed search becomes 0xff in this cast, while has_overflow
    // stays true; users of the id have to expect that value.
    t.overflow_table_id = static_cast<uint8_t>(found);
    return true;
}

// Only the P4 map looks overflow parents up.
bool
table_map::read_overflow_parent (const std::string &table, const std::string &other,
                                 p4pd_table_properties_t &t) const
{
    t.has_overflow_parent = !other.empty();
    // A P4+ record keeps has_overflow_parent set, but its parent id stays at the zero of the fresh
    // record and does not identify a table.
    if (!t.has_overflow_parent || !program_.p4) {
        return true;
    }
    int32_t found = name_to_id(other.c_str());
    if (found < 0) {
        SDK_TRACE_ERR("table map: overflow_parent of table %s names unknown table %s",
                      table.c_str(), other.c_str());
        return false;
    }
    t.overflow_parent_table_id = static_cast<uint8_t>(found);
    return true;
}

// Fills the record of one table object; false when it names an unknown
// table.
bool
table_map::read_table (const pt::ptree &node)
{
    // These five members are mandatory: get throws when one is absent. A table without overflow
    // must therefore still carry the member, with an empty string.
    std::string name = node.get<std::string>("name");
    std::string match_type = node.get<std::string>("match_type");
    std::string direction = node.get<std::string>("direction");
    std::string overflow = node.get<std::string>("overflow");
    std::string overflow_parent = node.get<std::string>("overflow_parent");

    int32_t id = name_to_id(name.c_str());
    if (id < 0) {
        SDK_TRACE_ERR("table map: unknown table %s", name.c_str());
        return false;
    }
    // The record starts zeroed, so whatever the map leaves out below stays zero. A second object
    // with the same name would write into the same record.
    p4pd_table_properties_t &t = records_[id];
    t.swkey_size = code_->tbl_swkey_size[id];
    t.sw_action_data_size = code_->tbl_sw_action_data_size[id];
    // Both names are resolved against the program's table code, not against the tables read so
    // far, so the order of tables in the map does not matter.
    if (!read_overflow(name, overflow, t) || !read_overflow_parent(name, overflow_parent, t)) {
        return false;
    }
    t.table_name = code_->tbl_names[id];
    t.table_id = static_cast<uint8_t>(id);
    t.match_type = match_type_from(match_type);
    t.direction = direction_from(direction);
    t.hash_type = number<uint8_t>(node, "hash_type");
    t.stage = number<uint8_t>(node, "stage");
    t.stage_table_id = number<uint8_t>(node, "stage_table_id");
    t.num_entries = number<uint32_t>(node, "num_entries");
    if (program_.token_refresh_rate) {
        t.token_refresh_rate = node.count("token_refresh_rate")
                                   ? number<uint64_t>(node, "token_refresh_rate")
                                   : 0;
    }
    // In the P4 map, any direction other than ingress, including unrecognised text, lands in the
    // egress pipeline. A P4+ program has one fixed pipeline, whatever the direction says.
    if (program_.p4) {
        t.pipeline = t.direction == P4PD_TABLE_DIRECTION_INGRESS ? P4PD_PIPELINE_INGRESS
                                                                 : P4PD_PIPELINE_EGRESS;
        t.write_mode = P4PD_TABLE_WRITE_MODE_DEFAULT;
    } else {
        t.pipeline = program_.pipeline;
    }
    t.read_thru_mode = false;
    if (auto tcam = node.get_child_optional("tcam")) {
        read_region(*tcam, t.tcam);
    }
    if (auto sram = node.get_child_optional("sram")) {
        read_region(*sram, t.sram);
    }
    // Only the entry width and index range come from the map; the HBM addresses arrive later
    // through hbm_table_address_set.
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
table_map::read (const std::string &path)
{
    // The stream is opened only to test that the file can be read; json_read takes the path and
    // opens it on its own.
    if (program_.missing_file_fails && !std::ifstream(path)) {
        SDK_TRACE_ERR("table map %s cannot be opened", path.c_str());
        return P4PD_FAIL;
    }
    pt::ptree root;
    sdk::json_read(path, root);

    // Runs before the tables are looked at, so depths it has stored remain even if a later step
    // fails the load.
    if (program_.read_global && !program_.read_global(root)) {
        SDK_TRACE_ERR("table map %s has no \"global\"", path.c_str());
        return P4PD_FAIL;
    }
    auto tables = root.get_child_optional("tables");
    if (!tables) {
        SDK_TRACE_ERR("table map %s has no \"tables\"", path.c_str());
        return P4PD_FAIL;
    }
    // Frees the records of an earlier load before the pointer is overwritten.
    release();
    // The trailing parentheses zero the array. It is indexed by table id and has a slot for each
    // id below the maximum, so record() also returns a zeroed record for a table that the map does
    // not mention.
    records_ = new (std::nothrow) p4pd_table_properties_t[code_->tableid_max_get()]();
    if (records_ == nullptr) {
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

// Sets up the table code, then reads the map into new records. A failed or interrupted read ends
// with no records, so a later call starts afresh even for a load_once program.
p4pd_error_t
table_map::load (const p4pd_cfg_t *cfg)
{
    // The configuration is not compared: a second call with another path still succeeds and keeps
    // the first map.
    if (program_.load_once && records_) {
        return P4PD_SUCCESS;
    }
    // The names and sizes come from the program's table code, which a
    // process may not have loaded (then it has not registered).
    const p4pd_table_owner_s *code = p4pd_table_owner(program_.owner);
    if (code == nullptr) {
        SDK_TRACE_ERR("table map %s not loaded: the program's table code is not loaded",
                      cfg->table_map_cfg_file);
        return P4PD_FAIL;
    }
    // Names and structure sizes must be prepared before read(), because name_to_id searches the
    // names and read_table copies the sizes into the records.
    code->prep_p4tbl_names();
    code->prep_p4tbl_sw_struct_sizes();
    code_ = code;
    p4pd_error_t rv;
    try {
        rv = read(std::string(cfg->cfg_path) + "/" + cfg->table_map_cfg_file);
    } catch (...) {
        // A map read halfway must not look loaded.
        release();
        throw;
    }
    if (rv != P4PD_SUCCESS) {
        release();
    }
    return rv;
}

// Clearing the pointer makes a repeated call harmless and makes record() answer null. Pointers
// obtained from get() are invalid from here on.
void
table_map::release (void)
{
    delete[] records_;
    records_ = nullptr;
}

// records_ is tested first because it is set only after load() has set code_, which the bound
// check dereferences.
p4pd_table_properties_t *
table_map::record (uint32_t tableid) const
{
    return records_ && tableid < code_->tableid_max_get() ? &records_[tableid] : nullptr;
}

// On failure *table_ctx is left untouched, so callers must check the result before using it.
p4pd_error_t
table_map::get (uint32_t tableid, p4pd_table_properties_t **table_ctx) const
{
    p4pd_table_properties_t *t = record(tableid);
    if (t == nullptr) {
        return P4PD_FAIL;
    }
    *table_ctx = t;
    return P4PD_SUCCESS;
}

// Can be const because it changes the record behind the pointer, not the map object. The addresses
// last until the records are released, so they must be set again after a reload.
void
table_map::hbm_table_address_set (uint32_t tableid, sdk::types::mem_addr_t addr,
                                  sdk::types::mem_addr_t addr2, p4pd_table_cache_t cache) const
{
    if (p4pd_table_properties_t *t = record(tableid)) {
        t->hbm_table_address = addr;
        t->hbm_table_address2 = addr2;
        t->cache = cache;
    }
}

}    // namespace p4map
