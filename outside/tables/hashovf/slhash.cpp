/*
 * Resolves each key to a handle that names a slot either of the hashed table or of its overflow
 * TCAM. The search reads only the software shadow; the handle then selects both the shadow to
 * change and the chip table to write. A change stays in the shadow only if the chip write
 * succeeded. Entries do not move once placed: freeing an index does not pull a spilled key back to
 * it.
 */
#include "sdk/table/slhash.hpp"

#include <cstring>
#include <new>

#include "sdk/trace.hpp"

namespace sdk::table {

slhash::slhash(const keyed_table_s &table, uint32_t overflow_id, uint32_t overflow_size) :
    table_(table), overflow_id_(overflow_id),
    main_(table.num_entries, table.key_len, 0, table.data_len, false),
    overflow_(overflow_size, table.key_len, 0, table.data_len, true),
    full_mask_(new uint8_t[table.key_len])
{
    memset(full_mask_.get(), 0xFF, table.key_len);
}

slhash *
slhash::factory (sdk_table_factory_params_t *params)
{
    keyed_table_s table;
    if (params == nullptr ||
        !table.load(params->table_id, params->table_size, params->entry_trace_en)) {
        return nullptr;
    }
    p4pd_table_properties_t *props = table_properties(params->table_id);
    // Id 0 stands for no overflow table. Such a table is still built, with an overflow size of 0,
    // unless the caller asked for a size, which is refused because there is no TCAM to hold it.
    uint32_t overflow_id = props->has_overflow ? props->overflow_table_id : 0;
    p4pd_table_properties_t *oprops = overflow_id ? table_properties(overflow_id) : nullptr;
    uint32_t overflow_size = params->overflow_size ? params->overflow_size
                             : oprops                ? oprops->num_entries
                                                     : 0;
    if (overflow_size && oprops == nullptr) {
        SDK_TRACE_ERR("%s: no overflow TCAM in the table map", table.name);
        return nullptr;
    }
    return new (std::nothrow) slhash(table, overflow_id, overflow_size);
}

void
slhash::destroy (slhash *table)
{
    delete table;
}

handle_t
slhash::locate (const void *key, uint64_t hash)
{
    uint32_t index = home(hash);
    if (main_.used(index) && main_.key_equal(index, key)) {
        return handle_t::main(index);
    }
    // A free home index does not end the search. If A and B both hash to index 5, A sits there and
    // B spills; once A is removed, B is still found only in the TCAM.
    if (overflow_.in_use() == 0) {
        return handle_t::null();
    }
    uint32_t slot = overflow_.find(key, hash);
    return slot == entry_slots::NONE ? handle_t::null() : handle_t::overflow(slot);
}

// The key comes from the shadow slot, so insert has to fill the slot before this call. The data is
// passed separately so that update can offer a record the shadow does not hold yet.
sdk_ret_t
slhash::program (handle_t h, void *data)
{
    entry_slots &s = slots(h);
    return h.is_overflow()
               ? table_.program(overflow_id_, h.index(), s.key(h.index()), full_mask_.get(), data)
               : table_.program(table_.table_id, h.index(), s.key(h.index()), nullptr, data);
}

sdk_ret_t
slhash::insert (sdk_table_api_params_t *params)
{
    if (!keyed_table_s::usable(params, true)) {
        return SDK_RET_INVALID_ARG;
    }
    uint64_t hash = key_hash(params->key, table_.key_len);
    if (locate(params->key, hash).valid()) {
        return SDK_RET_ENTRY_EXISTS;
    }
    handle_t h = handle_t::main(home(hash));
    if (main_.used(h.index())) {
        uint32_t slot = overflow_.lowest_free();
        if (slot == entry_slots::NONE) {
            return SDK_RET_NO_RESOURCE;
        }
        h = handle_t::overflow(slot);
    }
    entry_slots &s = slots(h);
    // Byte 0 of the record is the action id and replaces whatever appdata carried there.
    s.fill(h.index(), params->key, nullptr, params->appdata);
    s.data(h.index())[0] = params->action_id;
    sdk_ret_t ret = program(h, s.data(h.index()));
    if (ret != SDK_RET_OK) {
        s.clear(h.index());
        return ret;
    }
    // Indexed only after the chip write, so the failure path above has just the slot to clear.
    if (h.is_overflow()) {
        overflow_.index(h.index(), hash);
    }
    params->handle = h;
    return SDK_RET_OK;
}

sdk_ret_t
slhash::update (sdk_table_api_params_t *params)
{
    if (!keyed_table_s::usable(params, true)) {
        return SDK_RET_INVALID_ARG;
    }
    handle_t h = locate(params->key, key_hash(params->key, table_.key_len));
    if (!h.valid()) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    // The shadow changes only once the chip holds the new data.
    uint8_t data[RECORD_MAX_BYTES];
    memcpy(data, params->appdata, table_.data_len);
    data[0] = params->action_id;
    sdk_ret_t ret = program(h, data);
    if (ret == SDK_RET_OK) {
        memcpy(slots(h).data(h.index()), data, table_.data_len);
    }
    return ret;
}

sdk_ret_t
slhash::remove (sdk_table_api_params_t *params)
{
    if (!keyed_table_s::usable(params, false)) {
        return SDK_RET_INVALID_ARG;
    }
    uint64_t hash = key_hash(params->key, table_.key_len);
    handle_t h = locate(params->key, hash);
    if (!h.valid()) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    // The chip goes first: if this write fails, the shadow still holds the key and the removal can
    // be tried again.
    sdk_ret_t ret = h.is_overflow() ? table_.program_empty(overflow_id_, h.index(), true)
                                    : table_.program_empty(table_.table_id, h.index(), false);
    if (ret != SDK_RET_OK) {
        return ret;
    }
    if (h.is_overflow()) {
        overflow_.unindex(h.index(), hash);
    }
    slots(h).clear(h.index());
    return SDK_RET_OK;
}

sdk_ret_t
slhash::get (sdk_table_api_params_t *params)
{
    if (!keyed_table_s::usable(params, true)) {
        return SDK_RET_INVALID_ARG;
    }
    handle_t h = locate(params->key, key_hash(params->key, table_.key_len));
    if (!h.valid()) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    // Copies the whole record, action id in byte 0 included, so appdata needs room for data_len
    // bytes.
    memcpy(params->appdata, slots(h).data(h.index()), table_.data_len);
    params->handle = h;
    return SDK_RET_OK;
}

}    // namespace sdk::table
