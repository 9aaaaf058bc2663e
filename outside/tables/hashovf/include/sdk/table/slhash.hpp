// Hash table engine with an overflow TCAM: an entry lives at the index its
// key hashes to; keys that find that index taken spill to the table's
// overflow TCAM. Both are shadowed in software and programmed on every
// change.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/sdk_ret.hpp"
#include "sdk/table/entry_slots.hpp"
#include "sdk/table/keyed_table.hpp"
#include "sdk/table/sdk_table.hpp"

namespace sdk::table {

// No call takes a lock. insert, update and remove change the table and must
// not overlap any other call on it; get and the counts only read it and may
// run in parallel with one another.
class slhash {
public:
    // Null when the table map lacks the table.
    static slhash *factory(sdk_table_factory_params_t *params);
    static void destroy(slhash *table);

    // ENTRY_EXISTS for a present key, NO_RESOURCE when the key's index and
    // the overflow TCAM are full.
    sdk_ret_t insert(sdk_table_api_params_t *params);
    // ENTRY_NOT_FOUND for an absent key (update, remove, get).
    sdk_ret_t update(sdk_table_api_params_t *params);
    sdk_ret_t remove(sdk_table_api_params_t *params);
    sdk_ret_t get(sdk_table_api_params_t *params);

    uint32_t num_entries_in_use(void) const { return main_.in_use() + overflow_.in_use(); }
    uint32_t num_overflow_in_use(void) const { return overflow_.in_use(); }

private:
    slhash(const keyed_table_s &table, uint32_t overflow_id, uint32_t overflow_size);

    // Where a key lives: its handle, or the null handle.
    handle_t locate(const void *key, uint64_t hash);
    entry_slots &slots(handle_t h) { return h.is_overflow() ? overflow_ : main_; }
    uint32_t home(uint64_t hash) const { return uint32_t(hash % main_.size()); }
    sdk_ret_t program(handle_t h, void *data);

    keyed_table_s table_;
    uint32_t overflow_id_;
    entry_slots main_;
    entry_slots overflow_;
    std::unique_ptr<uint8_t[]> full_mask_;    // the overflow TCAM's exact match
};

}    // namespace sdk::table
