#include "ftl/flow_hash.hpp"

#include <cstdlib>
#include <new>
#include <string>

#include "ftl/flow_crc32.hpp"
#include "sdk/trace.hpp"
#include "vamir/p4pd.hpp"
#include "vamir/p4tbl_desc.hpp"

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

using E = flow_hash_entry_t;
using info_t = ftl_base::pipeline_info_s;

static_assert(E::ENTRY_BYTES <= ftl_base::ENTRY_MAX_BYTES);

// What the flow tables have in common: the flow table's rows of the table
// description lay out both. The entry's image holds every field where the
// chip's image has it, byte-reversed, and nothing else: cut to the length
// that the flow codec writes, it is the image that the codec builds.
constexpr info_t
flow_tables_info (void)
{
    info_t info{};
    info.entry_bytes = E::ENTRY_BYTES;
    info.chip_entry_bits = flow_entry::LAYOUT.entry.bits;
    info.hint_bits = uint8_t(E::hint1.width);
    info.hash_bits = uint8_t(E::hash1.width);
    for (uint32_t w = 0; w < flow_entry::KEY_MASK.size(); w++) {
        info.key_mask[w] = flow_entry::KEY_MASK[w];
    }
    return info;
}

constexpr info_t FLOW_TABLES_INFO = flow_tables_info();

// A flow table's hint table is the table of its name with "_ohash"; 0 when
// there is none.
uint32_t
hint_table_of (uint32_t table_id)
{
    const p4tbl::table_s *table = p4tbl::table(table_id);
    if (table == nullptr) {
        return 0;
    }
    std::string hint_name = std::string(table->name) + "_ohash";
    for (const p4tbl::table_s &t : p4tbl::tables) {
        if (t.name && hint_name == t.name) {
            return t.id;
        }
    }
    return 0;
}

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

bool
flow_hash::pipeline_info (uint32_t table_id, pipeline_info_s *info)
{
    *info = FLOW_TABLES_INFO;
    info->hint_table_id = hint_table_of(table_id);
    return info->hint_table_id != 0;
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
    pipeline_info_s info;
    if (!pipeline_info(params->table_id, &info)) {
        SDK_TRACE_ERR("flow table %u: no hint table", params->table_id);
        return SDK_RET_INVALID_ARG;
    }
    return ftl_base::init_(params, info);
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
