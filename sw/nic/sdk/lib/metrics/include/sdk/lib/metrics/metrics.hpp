// Named metrics tables of 64-bit counters keyed by a 128-bit key, in the
// one metrics segment. A writer registers a table from a schema file and
// publishes rows; readers in any process open it by name. Rows of an SW
// table hold the counters; rows of an HBM table hold the card-memory
// address and count of a counter block, read at each read.
//
// Threads and processes: a handle is read-only once create or metrics_open
// has returned it, so the row calls may come from any thread of any
// process, several on one handle at once. Each takes its row's bucket lock
// in the segment (a process-shared spin lock); a published row replaces
// the old one whole, so a reader gets the old counters or the new, never a
// mix, and keeps the row it reads alive while a writer deletes it. An HBM
// row's counters are read from card memory as they stand.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdk/lib/metrics/htable.hpp"
#include "sdk/sdk_ret.hpp"

namespace sdk::metrics {

using key_t = unsigned __int128;
using counters_t = std::vector<std::pair<std::string, uint64_t>>;
using rows_t = std::vector<std::pair<key_t, counters_t>>;

// Table types.
constexpr int32_t SW = 1;
constexpr int32_t HBM = 2;

// The environment variable naming the directory of the schema files.
constexpr char METRICS_CONFIG_PATH_ENV[] = "METRICS_CONFIG_PATH";
constexpr char METRICS_META_TABLE[] = "__metrics_meta__";
constexpr int32_t METRICS_TABLE_BUCKETS = 1000;
// The most counters one HBM row reads.
constexpr int32_t METRICS_HW_COUNTERS_MAX = 4096;

enum metrics_counter_type_t : int32_t {
    METRICS_COUNTER_VALUE64 = 1,
    METRICS_COUNTER_POINTER64 = 2,
    // A word of an HBM block that is read but not reported.
    METRICS_COUNTER_RSVD64 = 3,
};

struct counter_ {
    std::string name;
    metrics_counter_type_t type;
};

struct schema_t {
    std::string name;
    int32_t type;
    // Relative to the directory METRICS_CONFIG_PATH names.
    std::string filename;
};

// What create and metrics_open hand out as void*; valid for the life of
// the process.
struct metrics_table_t {
    std::string name;
    TableMgrUptr tbl;
    int32_t type = 0;
    int32_t row_size = 0;
    std::vector<counter_> counters;
};

// The value of an HBM row.
struct hbm_row_t {
    uint64_t address;
    int32_t count;    // -1: as many as the schema has
    int32_t unused;
};
static_assert(sizeof(hbm_row_t) == 16);

// The counters that the schema file at path lists for the table, in
// order, with their types in a table of the given type; none when the file
// does not describe the table. A malformed file, or one without
// "Messages", "Fields" or a "Name", throws the JSON reader's exception.
std::vector<counter_> schema_file_counters(const std::string &path, const std::string &table,
                                           int32_t type);

void *create(schema_t *schema);
void *metrics_open(const char *name);
void row_address(void *handle, key_t key, void *address, int count);
void metrics_update(void *handle, key_t key, uint64_t *values);
sdk::sdk_ret_t row_delete(void *handle, key_t key);
sdk::sdk_ret_t metrics_read(void *handle, key_t key, counters_t *out);
sdk::sdk_ret_t metrics_read_table(void *handle, rows_t *out);
sdk::sdk_ret_t metrics_read_hw_table(void *handle, rows_t *out);
// The key's 16 bytes in memory order, 8-4-4-4-12.
std::string metrics_key2str(key_t *key);

}    // namespace sdk::metrics
