// The entry of a table managed by the flow-table core: a pipeline derives
// its entry class from this one and the core works on it only through these
// operations. The derived class's entry image (entry_size() bytes, the
// hardware image byte-reversed) follows this base part directly.
#pragma once

#include <cstdint>

namespace sdk::table {

// No locking: an entry is worked on by one thread at a time (the core uses
// the caller's key entry and the scratch entries of the caller's slot).
class base_table_entry_t {
public:
    virtual void copy_data(void *other) = 0;
    virtual uint8_t get_entry_valid(void) = 0;
    virtual void set_entry_valid(uint8_t valid) = 0;
    virtual void build_key(void *other) = 0;
    // Entries of the flow core are never made through this.
    virtual base_table_entry_t *construct(uint32_t size);
    virtual void copy_key_data(void *other) = 0;
    virtual void clear_data(void) = 0;
    virtual void clear_key_data(void) = 0;
    virtual bool compare_key(void *other) = 0;
    virtual bool compare_data(void *other) = 0;
    virtual bool compare_key_data(void *other) = 0;
    virtual void set_hint_hash(uint32_t slot, uint32_t hint, uint32_t hash) = 0;
    virtual void get_hint_hash(uint32_t slot, uint32_t &hint, uint32_t &hash) = 0;
    virtual void get_hint(uint32_t slot, uint32_t &hint) = 0;
    virtual uint32_t get_more_hint_slot(void) = 0;
    virtual bool is_hint_slot_valid(uint32_t slot) = 0;
    virtual uint32_t find_last_hint(void) = 0;
    virtual int tostr(char *buf, uint32_t len) = 0;
    virtual void clear(void) = 0;
    virtual void clear_hints(void) = 0;
    virtual void set_epoch(uint8_t epoch);
    virtual uint32_t entry_size(void) = 0;

    // The entry image behind the base part.
    uint8_t *image(void) { return reinterpret_cast<uint8_t *>(this) + sizeof(*this); }

protected:
    base_table_entry_t() = default;
    ~base_table_entry_t() = default;

    uint64_t sw_valid_ = 0;
};

}    // namespace sdk::table
