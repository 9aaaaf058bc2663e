// The table-map format, shared by the maps of the P4 pipeline and of the
// three P4+ DMA programs: one property record per table id, read from JSON.
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <string>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4_table_owners.hpp"

namespace p4map {

constexpr uint32_t TBL_NAME_LEN = 80;

// Numbers are JSON numbers or strings of digits; each is stored cut to the
// width of its field.
template <typename T>
T
number (const boost::property_tree::ptree &node, const char *path)
{
    using path_t = boost::property_tree::ptree::path_type;
    return static_cast<T>(node.get<uint64_t>(path_t(path, '.')));
}

// What tells the programs' maps apart.
struct program_s {
    // The program's table code: its preparation calls fill its name and
    // size arrays; records are kept for ids 0 up to its maximum, excluded.
    p4pd_table_owner_e owner;
    uint32_t first_named_id;    // names are compared from this id on
    // The P4 map: a "global" member with the memory depths, overflow and
    // overflow-parent names that must name tables, the pipeline by the
    // direction and write mode 1. A P4+ map: no "global", an unknown
    // overflow table is 0xff, overflow parents are not looked up, and every
    // table belongs to the program's pipeline.
    bool p4;
    p4pd_pipeline_t pipeline;    // P4+ maps
    bool token_refresh_rate;     // the map carries "token_refresh_rate"
    bool load_once;              // a loaded map is kept by a later load
    bool missing_file_fails;     // -1 rather than the JSON reader's error
    // P4 map: reads "global"; false when it is missing.
    bool (*read_global)(const boost::property_tree::ptree &root);
};

// One program's property records.
class table_map {
public:
    explicit constexpr table_map(const program_s &program) : program_(program) {}

    // Loads cfg->cfg_path + "/" + the table map. -1 on a map that names an
    // unknown table or lacks a required member; a file that is not a
    // readable map raises the JSON reader's error. Either way no map is
    // loaded afterwards.
    p4pd_error_t load(const p4pd_cfg_t *cfg);
    void release(void);

    // The record of an id; null when no map is loaded or the id is not
    // below the program's maximum.
    p4pd_table_properties_t *record(uint32_t tableid) const;
    // The same as a getter's result: -1 without a record, else 0 and the
    // record's address through table_ctx.
    p4pd_error_t get(uint32_t tableid, p4pd_table_properties_t **table_ctx) const;
    // Stores the HBM addresses and cache attribute of an id that has a
    // record; does nothing otherwise.
    void hbm_table_address_set(uint32_t tableid, sdk::types::mem_addr_t addr,
                               sdk::types::mem_addr_t addr2, p4pd_table_cache_t cache) const;

private:
    p4pd_error_t read(const std::string &path);
    bool read_table(const boost::property_tree::ptree &node);
    int32_t name_to_id(const char *name) const;
    bool read_overflow(const std::string &table, const std::string &other,
                       p4pd_table_properties_t &t) const;
    bool read_overflow_parent(const std::string &table, const std::string &other,
                              p4pd_table_properties_t &t) const;

    const program_s &program_;
    // The owner's record while a map is loaded.
    const p4pd_table_owner_s *code_ = nullptr;
    p4pd_table_properties_t *records_ = nullptr;
};

}    // namespace p4map
