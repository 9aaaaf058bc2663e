// What the hash and TCAM engines share: the table's record sizes and
// hardware key images from the table map, and the checks of an operation.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"
#include "sdk/table/p4_access.hpp"
#include "sdk/table/sdk_table.hpp"

namespace sdk::table {

// Bytes of the largest key or action-data record a keyed table may have.
constexpr uint32_t RECORD_MAX_BYTES = 128;

// load fills the record; program and program_empty only read it and build
// their images on their own stack, so they may run in parallel.
struct keyed_table_s {
    uint32_t table_id;
    const char *name;
    uint32_t num_entries;
    uint32_t key_len;     // software key record
    uint32_t data_len;    // action-data record
    bool entry_trace_en;

    // From the table's property record; false when the table map lacks
    // the table or gives it no key or data record.
    bool load(uint32_t id, uint32_t size_override, bool trace);

    // The operation's record is usable: a software key, and data where the
    // operation stores or returns some.
    static bool usable(const sdk_table_api_params_t *params, bool needs_data)
    {
        return params && params->key && params->swkey && (!needs_data || params->appdata);
    }

    // Programs one entry: key and mask records are built into the
    // hardware images of table id (mask null: hash key image only).
    sdk_ret_t program(uint32_t id, uint32_t index, void *key, void *mask, void *data) const;
    // Programs an entry that matches nothing and holds no data.
    sdk_ret_t program_empty(uint32_t id, uint32_t index, bool tcam) const;
};

}    // namespace sdk::table
