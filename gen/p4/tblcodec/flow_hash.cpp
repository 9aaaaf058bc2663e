#include "ftl/flow_hash.hpp"

#include <cstdlib>
#include <new>

#include "ftl/flow_crc32.hpp"
#include "vamir/p4pd.hpp"

namespace sdk::table {

flow_hash_entry_t flow_hash::entry_[THREAD_SLOTS][ENTRIES_PER_SLOT];

namespace {

// The flow table's defaults: its hint slots and how deep a lookup may go.
constexpr uint32_t FLOW_HINTS = 8;
constexpr uint32_t FLOW_RECIRCS = 8;

// Each thread's entry to hash in, made on its first hash and kept. The
// library is linked into its programs, never opened later, so the pointer
// sits at a fixed place in the thread's block and costs no lookup.
thread_local flow_hash_entry_t *t_hash_scratch __attribute__((tls_model("initial-exec")));

}    // namespace

flow_hash *
flow_hash::factory (sdk_table_factory_params_t *params)
{
    void *mem = calloc(1, sizeof(flow_hash));
    if (mem == nullptr) {
        return nullptr;
    }
    auto *table = new (mem) flow_hash();
    if (table->init_(params) != SDK_RET_OK) {
        ftl_base::destroy(table);
        return nullptr;
    }
    return table;
}

void
flow_hash::destroy (ftl_base *table)
{
    ftl_base::destroy(table);
}

sdk_ret_t
flow_hash::init_ (sdk_table_factory_params_t *params)
{
    if (params == nullptr) {
        return SDK_RET_INVALID_ARG;
    }
    if (params->table_id == 0) {
        params->table_id = P4TBL_ID_FLOW;
    }
    params->num_hints = FLOW_HINTS;
    params->max_recircs = FLOW_RECIRCS;
    return ftl_base::init_(params);
}

sdk_ret_t
flow_hash::genhash_ (sdk_table_api_params_t *params)
{
    auto *entry = static_cast<base_table_entry_t *>(params->key);
    uint32_t size = entry->entry_size();
    if (t_hash_scratch == nullptr) {
        t_hash_scratch = new (std::nothrow) flow_hash_entry_t();
        if (t_hash_scratch == nullptr) {
            return SDK_RET_OOM;
        }
    }
    t_hash_scratch->build_key(entry);
    if (params->hash_valid) {
        return SDK_RET_OK;
    }
    // The hash runs over the key's hardware image: the scratch read from
    // its last byte to its first.
    params->hash = flow_crc32_reversed(t_hash_scratch->image(), size);
    params->hash_valid = 1;
    return SDK_RET_OK;
}

base_table_entry_t *
flow_hash::get_entry (uint16_t thread_slot, int index)
{
    return &entry_[thread_slot][index];
}

}    // namespace sdk::table
