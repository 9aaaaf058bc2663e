// Index table engine: one data record per index, kept in a software shadow
// and programmed into the chip on every change.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "sdk/sdk_ret.hpp"
#include "sdk/table/sdk_table.hpp"

namespace sdk::table {

// No call takes a lock. insert, insert_withid, reserve, update and remove
// change the table and must not overlap any other call on it; retrieve and
// the counts only read it and may run in parallel with one another.
//
// An index is free, reserved (taken without an entry, for an owner that
// writes its entry later) or holds an entry. A reserved index counts as in
// use and is never handed out by insert.
class directmap {
public:
    // name: the table's name; capacity: number of indices; swdata_len:
    // bytes of the table's data record (action-id byte first); read_thru:
    // retrieve reads the entry back from the chip instead of the shadow;
    // entry_trace_en: trace every change at debug level. Null on a zero
    // capacity or record size.
    static directmap *factory(const char *name, uint32_t id, uint32_t capacity,
                              uint32_t swdata_len, bool read_thru, bool entry_trace_en,
                              table_health_monitor_func_t health_monitor_func);
    static void destroy(directmap *dm);

    // Stores data at the lowest free index and returns that index.
    sdk_ret_t insert(void *data, uint32_t *index, void *data_mask = nullptr);
    // ENTRY_EXISTS when the index holds an entry; INVALID_ARG beyond the
    // table. A reserved index takes the entry.
    sdk_ret_t insert_withid(void *data, uint32_t index, void *data_mask = nullptr);
    // Takes a free index without writing the chip; ENTRY_EXISTS when it is
    // reserved or holds an entry, INVALID_ARG beyond the table.
    sdk_ret_t reserve(uint32_t index);
    // ENTRY_NOT_FOUND when the index holds no entry (update, retrieve; a
    // reserved index holds none). A data mask selects the
    // bits of data that change, in the shadow as in the chip.
    sdk_ret_t update(uint32_t index, void *data, void *data_mask = nullptr);
    // Clears the chip entry (all-zero record) and frees the index; with a
    // data mask only the selected bits are cleared and the entry stays. A
    // reserved index is freed without a write (a masked remove needs an
    // entry); ENTRY_NOT_FOUND for a free index.
    sdk_ret_t remove(uint32_t index, void *data_mask = nullptr);
    sdk_ret_t retrieve(uint32_t index, void *data);

    uint32_t capacity(void) const { return capacity_; }
    uint32_t num_entries_in_use(void) const { return in_use_; }

private:
    // Arrays zeroed by calloc: a large shadow is zero pages until its
    // entries are written, so that a table's memory follows its entries,
    // not its capacity.
    struct free_deleter {
        void operator()(void *ptr) const { std::free(ptr); }
    };
    template <typename T>
    using zeroed_array = std::unique_ptr<T[], free_deleter>;
    template <typename T>
    static zeroed_array<T> zeroed(uint64_t count);

    directmap(const char *name, uint32_t id, uint32_t capacity, uint32_t swdata_len,
              bool read_thru, bool entry_trace_en, table_health_monitor_func_t health);

    uint8_t *record(uint32_t index) { return shadow_.get() + uint64_t(index) * swdata_len_; }
    static bool bit(const zeroed_array<uint64_t> &map, uint32_t index)
    {
        return (map[index / 64] >> (index % 64)) & 1;
    }
    static void set_bit(zeroed_array<uint64_t> &map, uint32_t index, bool on);
    // Taken: reserved or holding an entry.
    bool used(uint32_t index) const { return bit(used_, index); }
    bool holds_entry(uint32_t index) const { return used(index) && !bit(reserved_, index); }
    void mark(uint32_t index, bool used);
    // Writes data at index, then merges it into the shadow.
    sdk_ret_t program(uint32_t index, void *data, void *data_mask, const char *what);
    void check_health(void);

    std::string name_;
    uint32_t id_;
    uint32_t capacity_;
    uint32_t swdata_len_;
    bool read_thru_;
    bool entry_trace_en_;
    table_health_monitor_func_t health_monitor_func_;
    table_health_state_t health_ = TABLE_HEALTH_GREEN;
    uint32_t in_use_ = 0;
    zeroed_array<uint8_t> shadow_;
    zeroed_array<uint8_t> zero_;    // the record that clears an entry
    zeroed_array<uint64_t> used_;
    zeroed_array<uint64_t> reserved_;    // taken without an entry
};

}    // namespace sdk::table
