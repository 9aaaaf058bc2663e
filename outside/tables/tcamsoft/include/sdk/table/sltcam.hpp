// TCAM table engine: entries (key, mask, data) in TCAM order, each at the
// lowest free index when it is inserted, so that earlier entries match
// first. Looked up by key; shadowed in software and programmed on every
// change.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"
#include "sdk/table/entry_slots.hpp"
#include "sdk/table/keyed_table.hpp"
#include "sdk/table/sdk_table.hpp"

namespace sdk::table {

// No call takes a lock. insert, update and remove change the table and must
// not overlap any other call on it; get, match and the count only read it
// and may run in parallel with one another.
class sltcam {
public:
    // Null when the table map lacks the table.
    static sltcam *factory(sdk_table_factory_params_t *params);
    static void destroy(sltcam *table);

    // ENTRY_EXISTS for a present key, NO_RESOURCE when every index is used.
    // A null mask matches every key bit.
    sdk_ret_t insert(sdk_table_api_params_t *params);
    // ENTRY_NOT_FOUND for an absent key (update, remove, get); update takes
    // a new mask when one is given and keeps the old one otherwise.
    sdk_ret_t update(sdk_table_api_params_t *params);
    // By the handle that insert returned when it is valid (the key is then
    // not needed), else by key. ENTRY_NOT_FOUND for a handle that names no
    // entry of the table.
    sdk_ret_t remove(sdk_table_api_params_t *params);
    // Fills appdata and, when given, mask with the entry's mask.
    sdk_ret_t get(sdk_table_api_params_t *params);
    // The entry a packet with this key hits, as the TCAM chooses: the first
    // in index order whose key equals the packet's in every bit of the
    // entry's mask. Fills appdata and the handle; ENTRY_NOT_FOUND when no
    // entry matches.
    sdk_ret_t match(sdk_table_api_params_t *params) const;

    uint32_t num_entries_in_use(void) const { return slots_.in_use(); }

private:
    explicit sltcam(const keyed_table_s &table);

    uint32_t locate(const void *key, uint64_t hash) const { return slots_.find(key, hash); }
    // The slot of an entry named by a handle, or NONE.
    uint32_t slot_of(handle_t handle) const;
    bool matches(uint32_t slot, const uint8_t *packet_key) const;

    keyed_table_s table_;
    entry_slots slots_;
};

}    // namespace sdk::table
