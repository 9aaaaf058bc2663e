// What the table engines share: the entry handle, the creation record and
// the per-operation record. The engines take no lock (each says which of
// its calls may run in parallel): the table-level API holds a lock per
// table around them.
#pragma once

#include <cstdint>

namespace sdk::table {

// Names one placed entry: its index in the table that holds it and whether
// that is the main table or the table's overflow (hint table or overflow
// TCAM). The null handle names nothing.
class handle_t {
public:
    constexpr handle_t() = default;
    static constexpr handle_t null(void) { return handle_t(); }
    static constexpr handle_t main(uint32_t index) { return handle_t(index, false); }
    static constexpr handle_t overflow(uint32_t index) { return handle_t(index, true); }

    constexpr bool valid(void) const { return valid_; }
    constexpr bool is_overflow(void) const { return overflow_; }
    constexpr uint32_t index(void) const { return index_; }
    constexpr bool operator==(const handle_t &) const = default;

private:
    constexpr handle_t(uint32_t index, bool overflow) :
        index_(index), valid_(true), overflow_(overflow) {}

    uint32_t index_ = 0;
    bool valid_ = false;
    bool overflow_ = false;
};

// Creation record of slhash, sltcam and ftl_base; zero members take the
// engine's defaults.
typedef struct sdk_table_factory_params_ {
    uint32_t table_id;       // P4 table id of the main table
    uint32_t num_hints;      // flow core: hint slots used per entry (at most the entry's)
    uint32_t max_recircs;    // flow core: hint levels a lookup may follow
    uint8_t entry_trace_en;  // trace every change of an entry at debug level
    uint32_t table_size;     // 0: the depth of the table map
    uint32_t overflow_size;  // 0: the depth of the overflow table in the table map
} sdk_table_factory_params_t;

// Per-operation record of slhash, sltcam and ftl_base, built zeroed by the
// caller.
typedef struct sdk_table_api_params_ {
    void *key;        // the table's software key record; for the flow core an entry
    void *mask;       // TCAM key mask; null: every key bit must match
    void *appdata;    // action-data record to store, or buffer that get fills
    void *cbdata;     // for the caller's own use; never read by the engines
    uint8_t action_id;
    uint8_t hash_valid;
    uint32_t hash;
    handle_t handle;  // set by insert and get to where the entry lives
    uint16_t thread_slot;    // flow core: scratch entries of the calling thread
    bool swkey;       // hash and TCAM engines: key and mask are software records
} sdk_table_api_params_t;

// Fill states of a table that a health callback hears about.
enum table_health_state_t : uint8_t {
    TABLE_HEALTH_GREEN = 0,     // below 80 % full
    TABLE_HEALTH_YELLOW = 1,    // 80 % up to 95 %
    TABLE_HEALTH_RED = 2,       // 95 % and above
};

// Called by an index table whenever an insert or remove moves it into
// another fill state; new_state is where the table is now.
using table_health_monitor_func_t = void (*)(uint32_t table_id, const char *name,
                                             table_health_state_t curr_state,
                                             uint32_t capacity, uint32_t num_entries,
                                             table_health_state_t *new_state);

}    // namespace sdk::table
