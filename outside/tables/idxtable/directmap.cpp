/*
 * Manages a table addressed by plain index: it hands out indexes, writes their records to the chip
 * and keeps a shadow copy. Two bitmaps give an index one of three states: free, reserved (both
 * bits set) or holding an entry (used bit alone). Records reach the chip and the shadow through
 * program, while mark moves the occupancy count and with it the health state. Reserved indexes
 * count as in use although nothing has been written there.
 */
#include "sdk/table/directmap.hpp"

#include <bit>
#include <cstring>
#include <new>

#include "sdk/table/p4_access.hpp"
#include "sdk/table/table_health.hpp"
#include "sdk/trace.hpp"

namespace sdk::table {

// The memory comes from calloc, so zeroed_array has to release it with free.
template <typename T>
directmap::zeroed_array<T>
directmap::zeroed (uint64_t count)
{
    void *mem = std::calloc(count, sizeof(T));
    if (mem == nullptr) {
        throw std::bad_alloc();
    }
    return zeroed_array<T>(static_cast<T *>(mem));
}

// The bitmaps are rounded up to whole words: a capacity of 100 gives (100 + 63) / 64 = 2 words,
// whose last 28 bits stay zero. The shadow's size is multiplied in 64 bits so that a large table
// does not wrap.
directmap::directmap(const char *name, uint32_t id, uint32_t capacity, uint32_t swdata_len,
                     bool read_thru, bool entry_trace_en, table_health_monitor_func_t health) :
    name_(name ? name : ""), id_(id), capacity_(capacity), swdata_len_(swdata_len),
    read_thru_(read_thru), entry_trace_en_(entry_trace_en), health_monitor_func_(health),
    shadow_(zeroed<uint8_t>(uint64_t(capacity) * swdata_len)), zero_(zeroed<uint8_t>(swdata_len)),
    used_(zeroed<uint64_t>((capacity + 63) / 64)), reserved_(zeroed<uint64_t>((capacity + 63) / 64))
{
}

directmap *
directmap::factory (const char *name, uint32_t id, uint32_t capacity, uint32_t swdata_len,
                    bool read_thru, bool entry_trace_en,
                    table_health_monitor_func_t health_monitor_func)
{
    if (capacity == 0 || swdata_len == 0) {
        SDK_TRACE_ERR("table %u: no entries or no data record", id);
        return nullptr;
    }
    return new (std::nothrow) directmap(name, id, capacity, swdata_len, read_thru,
                                        entry_trace_en, health_monitor_func);
}

void
directmap::destroy (directmap *dm)
{
    delete dm;
}

void
directmap::set_bit (zeroed_array<uint64_t> &map, uint32_t index, bool on)
{
    uint64_t bit = uint64_t(1) << (index % 64);
    on ? map[index / 64] |= bit : map[index / 64] &= ~bit;
}

// Call this only when the used bit really changes: the count moves by one whatever the bit was
// before.
void
directmap::mark (uint32_t index, bool used)
{
    set_bit(used_, index, used);
    in_use_ += used ? 1 : -1;
    check_health();
}

void
directmap::check_health (void)
{
    table_health_state_t now = health_state(in_use_, capacity_);
    // Only a change of state is reported. The monitor gets the previous state and a pointer to a
    // local copy of the new one, so what it writes there does not reach health_.
    if (health_monitor_func_ && now != health_) {
        table_health_state_t reported = now;
        health_monitor_func_(id_, name_.c_str(), health_, capacity_, in_use_, &reported);
    }
    health_ = now;
}

sdk_ret_t
directmap::program (uint32_t index, void *data, void *data_mask, const char *what)
{
    // The chip is written first, so a failure leaves the shadow with the old record.
    if (p4pd_global_entry_write_with_datamask(id_, index, nullptr, nullptr, data, data_mask,
                                              false) != P4PD_SUCCESS) {
        SDK_TRACE_ERR("%s: %s at index %u failed in the chip", name_.c_str(), what, index);
        return SDK_RET_HW_PROGRAM_ERR;
    }
    uint8_t *rec = record(index);
    const auto *in = static_cast<const uint8_t *>(data);
    const auto *mask = static_cast<const uint8_t *>(data_mask);
    for (uint32_t i = 0; i < swdata_len_; i++) {
        // Only masked bits change: a stored 0xAB with new data 0x3C and mask 0x0F becomes 0xA0 |
        // 0x0C = 0xAC.
        rec[i] = mask ? uint8_t((rec[i] & ~mask[i]) | (in[i] & mask[i])) : in[i];
    }
    if (entry_trace_en_) {
        SDK_TRACE_DEBUG("%s: %s at index %u", name_.c_str(), what, index);
    }
    return SDK_RET_OK;
}

sdk_ret_t
directmap::insert (void *data, uint32_t *index, void *data_mask)
{
    for (uint32_t w = 0; w < (capacity_ + 63) / 64; w++) {
        if (~used_[w]) {
            // The run of low ones is the taken indexes: used_[1] ending in 0111 gives 64 + 3 = 67.
            // Bits past the capacity are never set, so a full table of 67 entries also arrives at
            // 67, and the check below ends the search.
            uint32_t free = w * 64 + std::countr_one(used_[w]);
            if (free >= capacity_) {
                break;
            }
            sdk_ret_t ret = insert_withid(data, free, data_mask);
            if (ret == SDK_RET_OK) {
                *index = free;
            }
            return ret;
        }
    }
    return SDK_RET_NO_RESOURCE;
}

sdk_ret_t
directmap::insert_withid (void *data, uint32_t index, void *data_mask)
{
    if (data == nullptr || index >= capacity_) {
        return SDK_RET_INVALID_ARG;
    }
    if (holds_entry(index)) {
        return SDK_RET_ENTRY_EXISTS;
    }
    // A new entry starts from an empty record, so a mask leaves the rest zero.
    sdk_ret_t ret = program(index, data, data_mask, "insert");
    // Neither bitmap has changed yet, so after a failed write a reservation still stands and a
    // free index stays free.
    if (ret != SDK_RET_OK) {
        return ret;
    }
    if (used(index)) {
        set_bit(reserved_, index, false);    // the reservation's owner wrote it
    } else {
        mark(index, true);
    }
    return SDK_RET_OK;
}

// Setting the used bit as well keeps insert from handing the index out; only insert_withid can
// then fill it.
sdk_ret_t
directmap::reserve (uint32_t index)
{
    if (index >= capacity_) {
        return SDK_RET_INVALID_ARG;
    }
    if (used(index)) {
        return SDK_RET_ENTRY_EXISTS;
    }
    set_bit(reserved_, index, true);
    mark(index, true);
    if (entry_trace_en_) {
        SDK_TRACE_DEBUG("%s: reserved index %u", name_.c_str(), index);
    }
    return SDK_RET_OK;
}

sdk_ret_t
directmap::update (uint32_t index, void *data, void *data_mask)
{
    if (data == nullptr || index >= capacity_) {
        return SDK_RET_INVALID_ARG;
    }
    if (!holds_entry(index)) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    return program(index, data, data_mask, "update");
}

// With a mask, only the masked bits are cleared and the entry stays in use: record 12 34 with mask
// FF 00 becomes 00 34. Without one, the whole record is zeroed and the index freed. A reservation
// can be given back only without a mask.
sdk_ret_t
directmap::remove (uint32_t index, void *data_mask)
{
    if (index >= capacity_) {
        return SDK_RET_INVALID_ARG;
    }
    if (!used(index) || (data_mask && !holds_entry(index))) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    if (!holds_entry(index)) {
        // Nothing was written at a reserved index.
        set_bit(reserved_, index, false);
        mark(index, false);
        return SDK_RET_OK;
    }
    sdk_ret_t ret = program(index, zero_.get(), data_mask, "remove");
    if (ret == SDK_RET_OK && data_mask == nullptr) {
        mark(index, false);
    }
    return ret;
}

sdk_ret_t
directmap::retrieve (uint32_t index, void *data)
{
    if (data == nullptr || index >= capacity_) {
        return SDK_RET_INVALID_ARG;
    }
    if (!holds_entry(index)) {
        return SDK_RET_ENTRY_NOT_FOUND;
    }
    // Read-through returns what the chip holds now; otherwise the caller gets the shadow's copy of
    // the last successful write.
    if (read_thru_) {
        return p4pd_global_entry_read(id_, index, nullptr, nullptr, data, nullptr, false) ==
                       P4PD_SUCCESS
                   ? SDK_RET_OK
                   : SDK_RET_HW_READ_ERR;
    }
    memcpy(data, record(index), swdata_len_);
    return SDK_RET_OK;
}

}    // namespace sdk::table
