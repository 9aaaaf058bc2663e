// The multicast replication table: lists of replications (fixed-size data
// records, one per copy of a packet) that the chip walks in card memory.
// A list is one table entry and, when it outgrows it, more entries chained
// behind it; a list may be attached to another, whose replications then
// follow its own. The table lives in card memory from the start address
// on and is written there directly.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdk/lib/bitslots/bm_allocator.hpp"
#include "sdk/sdk_ret.hpp"
#include "sdk/table/sdk_table.hpp"

namespace sdk::table {

// Writes the text of one replication's data into buf (at most len bytes)
// and returns the length the formatting produced.
using repl_entry_data_to_str_func_t = int (*)(void *data, char *buf, uint32_t len);

// No call takes a lock: calls on one table must not overlap. The changes
// (create_repl_list_block, delete_repl_list_block, insert_replication,
// remove_replication, attach_repl_lists) are logged and can be failed
// through the call log under "met::" and their name.
class met {
public:
    // num_entries table entries of num_repl_per_entry replications of
    // repl_data_size bytes each, from card address start_addr (the table's
    // offset in the partition is start_offset). Null when a size is 0, an
    // entry is to hold more than 255 replications, or the table does not
    // lie in card memory.
    static met *factory(const char *name, uint32_t table_id, uint64_t start_addr,
                        uint64_t start_offset, uint32_t num_entries, uint32_t num_repl_per_entry,
                        uint32_t repl_data_size,
                        table_health_monitor_func_t health_monitor_func = nullptr,
                        repl_entry_data_to_str_func_t entry_to_str = nullptr);
    static void destroy(met *table);

    // count empty lists with consecutive indexes from *base; NO_RESOURCE
    // when the table has no such run.
    sdk_ret_t create_repl_list_block(uint32_t *base, uint32_t count);
    // Empties and frees the lists [base, base + count); lists attached to
    // one of them end where they were attached. ENTRY_NOT_FOUND, deleting
    // nothing, when one of them is not a list.
    sdk_ret_t delete_repl_list_block(uint32_t base, uint32_t count);
    // Appends one replication (repl_data_size bytes) to a list;
    // ENTRY_EXISTS when the list holds it, NO_RESOURCE when the table has
    // no entry left to chain.
    sdk_ret_t insert_replication(uint32_t list, void *data);
    // ENTRY_NOT_FOUND when the list does not hold the replication.
    sdk_ret_t remove_replication(uint32_t list, void *data);
    // The chip goes on with attach_to's replications after the list's own
    // (replacing an earlier attachment); INVALID_ARG for an attachment
    // that would make the chip loop.
    sdk_ret_t attach_repl_lists(uint32_t list, uint32_t attach_to);

    // The replications a packet sent to the list gets, as card memory holds
    // them: the list's own, then those of the lists it is attached to.
    // HW_READ_ERR when the chain in card memory is broken.
    sdk_ret_t read_replications(uint32_t list, std::vector<std::vector<uint8_t>> *out) const;

    uint32_t num_entries_in_use(void) const { return in_use_; }
    uint64_t start_offset(void) const { return start_offset_; }

private:
    static constexpr uint32_t NONE = UINT32_MAX;

    struct list_s {
        std::vector<uint32_t> entries;    // the list's own, its head first
        std::vector<uint8_t> data;        // its replications, in order
        uint32_t attached = NONE;
    };

    met(const char *name, uint32_t table_id, uint64_t start_addr, uint64_t start_offset,
        uint32_t num_entries, uint32_t num_repl_per_entry, uint32_t repl_data_size,
        table_health_monitor_func_t health_monitor_func,
        repl_entry_data_to_str_func_t entry_to_str);

    uint32_t entry_size(void) const;
    uint64_t entry_addr(uint32_t index) const
    {
        return start_addr_ + uint64_t(index) * entry_size();
    }
    list_s *find(uint32_t list);
    uint32_t replications(const list_s &l) const { return l.data.size() / data_size_; }
    // Offset of a replication in a list's data, or NONE.
    uint32_t position(const list_s &l, const void *data) const;
    // Brings a list's entries in card memory up to its data: takes the
    // entries it now needs, writes them from the last to the head (so the
    // chip never follows an unwritten link) and frees those it no longer
    // needs.
    sdk_ret_t write_list(list_s &l);
    sdk_ret_t write_entry(uint32_t index, const uint8_t *data, uint32_t count, uint32_t next);
    bool take_entries(uint32_t count, uint32_t *first);
    void free_entries(uint32_t first, uint32_t count);
    // Tells the health callback when the table's fill state changes.
    void check_health(void);
    void trace(const char *what, uint32_t list, const void *data) const;
    // The calls themselves, which the public ones serve through the call log.
    sdk_ret_t create_block(uint32_t *base, uint32_t count);
    sdk_ret_t delete_block(uint32_t base, uint32_t count);
    sdk_ret_t insert(uint32_t list, void *data);
    sdk_ret_t remove(uint32_t list, void *data);
    sdk_ret_t attach(uint32_t list, uint32_t attach_to);

    std::string name_;
    uint32_t table_id_;
    uint64_t start_addr_;
    uint64_t start_offset_;
    uint32_t num_entries_;
    uint32_t repl_per_entry_;
    uint32_t data_size_;
    table_health_monitor_func_t health_monitor_func_;
    repl_entry_data_to_str_func_t entry_to_str_;
    table_health_state_t health_ = TABLE_HEALTH_GREEN;
    uint32_t in_use_ = 0;
    sdk::lib::BMAllocator taken_;    // table entries in use, lists' heads and chains
    std::map<uint32_t, list_s> lists_;
};

}    // namespace sdk::table
