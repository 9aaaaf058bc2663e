/*
 * Runs a TCAM table whose entries sit at the same index in entry_slots and in the chip. insert,
 * update and remove let the shadow keep a change only once the chip write has succeeded. get
 * answers an exact key from the shadow through the key index, while match scans the slots in index
 * order, as a packet would hit them. Between calls the key index and the used slots must name the
 * same entries.
 */
#include "sdk/table/sltcam.hpp"

#include <cstring>
#include <new>

namespace sdk::table {

// Masks are as long as keys, and the key index is on because every lookup by key goes through it.
sltcam::sltcam(const keyed_table_s &table) :
    table_(table), slots_(table.num_entries, table.key_len, table.key_len, table.data_len, true)
{
}

sltcam *
sltcam::factory (sdk_table_factory_params_t *params)
{
    keyed_table_s table;
    if (params == nullptr ||
        !table.load(params->table_id, params->table_size, params->entry_trace_en)) {
        return nullptr;
    }
    return new (std::nothrow) sltcam(table);
}

void
sltcam::destroy (sltcam *table)
{
    delete table;
}

sdk_ret_t
sltcam::insert (sdk_table_api_params_t *params)
{
    if (!keyed_table_s::usable(params, true)) {
        return SDK_RET_INVALID_ARG;
    }
    uint64_t hash = key_hash(params->key, table_.key_len);
    // Only the key is compared, so the same key with another mask is still a duplicate.
    if (locate(params->key, hash) != entry_slots::NONE) {
        return SDK_RET_ENTRY_EXISTS;
    }
    uint32_t index = slots_.lowest_free();
    if (index == entry_slots::NONE) {
        return SDK_RET_NO_RESOURCE;
    }
    // Filled before the write so that the slot supplies the all-ones mask for a null one and the
    // action id in byte 0. The key is indexed only after success, so a failure needs just clear.
    slots_.fill(index, params->key, params->mask, params->appdata);
    slots_.data(index)[0] = params->action_id;
    sdk_ret_t ret = table_.program(table_.table_id, index, slots_.key(index),
                                   slots_.mask(index), slots_.data(index));
    if (ret != SDK_RET_OK) {
        slots_.clear(index);
        return ret;
    }
    slots_.index(index, hash);
    params->handle = handle_t::main(index);
    return SDK_RET_OK;
}

sdk_ret_t
sltcam::update (sdk_table_api_params_t *params)
{
    if (!keyed_table_s::usable(params, true)) {
        return SDK_RET_INVALID_ARG;
    }
    uint32_t index = locate(params->key, key_hash(params->key, table_.key_len));
    if (index == entry_slots::NONE) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    // Built aside, so that a failed write leaves the old mask and data in the shadow. The key
    // keeps its slot, so the key index needs no change.
    uint8_t mask[RECORD_MAX_BYTES];
    uint8_t data[RECORD_MAX_BYTES];
    memcpy(mask, params->mask ? params->mask : slots_.mask(index), table_.key_len);
    memcpy(data, params->appdata, table_.data_len);
    data[0] = params->action_id;
    sdk_ret_t ret = table_.program(table_.table_id, index, slots_.key(index), mask, data);
    if (ret == SDK_RET_OK) {
        slots_.fill(index, slots_.key(index), mask, data);
    }
    return ret;
}

uint32_t
sltcam::slot_of (handle_t handle) const
{
    if (handle.is_overflow() || handle.index() >= slots_.size() || !slots_.used(handle.index())) {
        return entry_slots::NONE;
    }
    return handle.index();
}

sdk_ret_t
sltcam::remove (sdk_table_api_params_t *params)
{
    bool by_handle = params && params->handle.valid();
    if (!by_handle && !keyed_table_s::usable(params, false)) {
        return SDK_RET_INVALID_ARG;
    }
    uint32_t index;
    uint64_t hash;
    if (by_handle) {
        index = slot_of(params->handle);
        // The stored key gives the bucket hash and must be read before clear zeroes it.
        hash = index == entry_slots::NONE ? 0 : key_hash(slots_.key(index), table_.key_len);
    } else {
        hash = key_hash(params->key, table_.key_len);
        index = locate(params->key, hash);
    }
    if (index == entry_slots::NONE) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    // The chip row goes first: on failure the entry stays in the shadow and can be removed again.
    sdk_ret_t ret = table_.program_empty(table_.table_id, index, true);
    if (ret == SDK_RET_OK) {
        slots_.unindex(index, hash);
        slots_.clear(index);
    }
    return ret;
}

sdk_ret_t
sltcam::get (sdk_table_api_params_t *params)
{
    if (!keyed_table_s::usable(params, true)) {
        return SDK_RET_INVALID_ARG;
    }
    uint32_t index = locate(params->key, key_hash(params->key, table_.key_len));
    if (index == entry_slots::NONE) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    memcpy(params->appdata, slots_.data(index), table_.data_len);
    if (params->mask) {
        memcpy(params->mask, slots_.mask(index), table_.key_len);
    }
    params->handle = handle_t::main(index);
    return SDK_RET_OK;
}

bool
sltcam::matches (uint32_t slot, const uint8_t *packet_key) const
{
    const uint8_t *key = slots_.key(slot);
    const uint8_t *mask = slots_.mask(slot);
    for (uint32_t i = 0; i < table_.key_len; i++) {
        // Key 01, packet 05, mask 01: the difference 04 is masked to 0, so the byte matches.
        if ((key[i] ^ packet_key[i]) & mask[i]) {
            return false;
        }
    }
    return true;
}

sdk_ret_t
sltcam::match (sdk_table_api_params_t *params) const
{
    if (!keyed_table_s::usable(params, true)) {
        return SDK_RET_INVALID_ARG;
    }
    const auto *packet_key = static_cast<const uint8_t *>(params->key);
    for (uint32_t slot = 0; slot < slots_.size(); slot++) {
        if (slots_.used(slot) && matches(slot, packet_key)) {
            memcpy(params->appdata, slots_.data(slot), table_.data_len);
            params->handle = handle_t::main(slot);
            return SDK_RET_OK;
        }
    }
    return SDK_RET_ENTRY_NOT_FOUND;
}

}    // namespace sdk::table
