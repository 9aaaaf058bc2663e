// Properties of the pipeline's tables, read from the table map at start:
// where and how each table lives in the chip.
//
// Threads: p4pd_init, p4pd_cleanup and the setters below change the map
// and take no lock: they belong to the start and the teardown, while no
// other thread uses the tables. The getters then only read it, from any
// thread.
#pragma once

#include <cstdint>

#include "sdk/types.hpp"

// 0 success, -1 failure.
typedef int32_t p4pd_error_t;

constexpr p4pd_error_t P4PD_SUCCESS = 0;
constexpr p4pd_error_t P4PD_FAIL = -1;

// Bytes of a buffer for any table's hardware key, key mask or entry image
// as generic access takes and fills them, the flow tables' wide images
// included.
constexpr uint32_t P4PD_ENTRY_BUFFER_BYTES = 6144;

// The load request; only the table map and the configuration directory are
// read here.
typedef struct p4pd_cfg_s {
    const char *table_map_cfg_file;    // relative to cfg_path
    const char *p4pd_pgm_name;
    const char *p4pd_rxdma_pgm_name;
    const char *p4pd_txdma_pgm_name;
    const char *cfg_path;
} p4pd_cfg_t;

enum p4pd_match_type_ : uint32_t {
    P4PD_MATCH_HASH = 0,
    P4PD_MATCH_HASH_TCAM = 1,
    P4PD_MATCH_TCAM_SRAM = 2,
    P4PD_MATCH_INDEXED = 3,
    P4PD_MATCH_MPU = 4,
    P4PD_MATCH_OTHER = 5,
};

enum p4pd_table_direction_ : uint32_t {
    P4PD_TABLE_DIRECTION_INGRESS = 0,
    P4PD_TABLE_DIRECTION_EGRESS = 1,
    P4PD_TABLE_DIRECTION_NONE = 2,
};

typedef enum p4pd_pipeline_ : uint32_t {
    P4PD_PIPELINE_INGRESS = 0,
    P4PD_PIPELINE_EGRESS = 1,
    P4PD_PIPELINE_RXDMA = 2,
    P4PD_PIPELINE_TXDMA = 3,
    P4PD_PIPELINE_SXDMA = 4,
} p4pd_pipeline_t;

// How the chip programming layer writes the table; carried, not read, here.
enum p4pd_table_write_mode_ : uint32_t {
    P4PD_TABLE_WRITE_MODE_NONE = 0,
    P4PD_TABLE_WRITE_MODE_DEFAULT = 1,
};

// Cache attribute of an HBM table, stored as whoever lays out HBM gives it.
typedef enum p4pd_table_cache_ : uint32_t {
    P4PD_TABLE_CACHE_NONE = 0,
    P4PD_TABLE_CACHE_INGRESS = 1,
    P4PD_TABLE_CACHE_EGRESS = 2,
    P4PD_TABLE_CACHE_TXDMA = 4,
    P4PD_TABLE_CACHE_RXDMA = 8,
} p4pd_table_cache_t;

// Geometry of a table in one kind of memory.
typedef struct p4pd_table_region_ {
    uint16_t entry_width;
    uint16_t entry_width_bits;
    uint32_t entry_start_index;
    uint32_t entry_end_index;
    uint16_t top_left_x;
    uint16_t top_left_y;
    uint8_t top_left_block;
    uint16_t bottom_right_x;
    uint16_t bottom_right_y;
    uint8_t bottom_right_block;
    uint8_t num_buckets;
} p4pd_table_region_t;

constexpr uint32_t P4PD_TABLE_MAX_THREADS = 10;

typedef struct p4pd_table_properties_ {
    uint8_t table_id;
    uint8_t stage_table_id;
    const char *table_name;    // the table's entry of the name array
    p4pd_match_type_ match_type;
    uint32_t has_hbm;
    p4pd_table_direction_ direction;
    uint8_t hash_type;
    bool has_overflow;
    bool has_overflow_parent;
    uint16_t swkey_size;
    uint16_t sw_action_data_size;
    uint32_t num_entries;
    uint8_t stage;
    uint8_t overflow_table_id;
    uint8_t overflow_parent_table_id;
    p4pd_table_region_t sram;
    p4pd_table_region_t tcam;
    p4pd_table_region_t hbm;    // entry width (bytes per entry) and indices only
    sdk::types::mem_addr_t hbm_table_address;
    sdk::types::mem_addr_t hbm_table_address2;
    p4pd_table_cache_ cache;
    p4pd_pipeline_ pipeline;
    p4pd_table_write_mode_ write_mode;
    bool read_thru_mode;
    uint8_t num_threads;
    uint8_t thread_tbl_ids[P4PD_TABLE_MAX_THREADS];    // slot i: table of thread i
    uint64_t token_refresh_rate;
} p4pd_table_properties_t;

// Loads cfg_path + "/" + the table map. -1 on a map that names an unknown
// table or lacks "global" or "tables"; a file that is not a readable map
// raises the JSON reader's error. Either way no map is loaded afterwards.
p4pd_error_t p4pd_init(p4pd_cfg_t *cfg);
void p4pd_cleanup(void);

// The record of a table id, inside the loaded map (not a copy).
p4pd_error_t p4pd_table_properties_get(uint32_t tableid,
                                       p4pd_table_properties_t **table_ctx);
p4pd_error_t p4pd_table_properties_set_write_mode(uint32_t tableid,
                                                  p4pd_table_write_mode_ write_mode);
p4pd_error_t p4pd_table_properties_set_read_thru_mode(uint32_t tableid, bool read_thru);
// Stores a table's HBM addresses and cache attribute, as whoever lays out
// card memory gives them; nothing happens for an id without a record.
void p4pd_hbm_table_address_set(uint32_t tableid, sdk::types::mem_addr_t addr,
                                sdk::types::mem_addr_t addr2, p4pd_table_cache_t cache);

// Depths of the pipeline-wide SRAM and TCAM; the ingress or egress
// pipeline only.
uint32_t p4pd_sram_table_depth_get(p4pd_pipeline_t pipeline);
uint32_t p4pd_tcam_table_depth_get(p4pd_pipeline_t pipeline);
