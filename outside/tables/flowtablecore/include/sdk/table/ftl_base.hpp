// The flow-table core: a hash table of wide entries in two chip tables.
// An entry lives in the main table at the index its hash gives; keys that
// find that index taken go to the hint table, reached from the entry at
// the index through a hint slot that carries the rest of the hash, or
// through the more slot when every hint slot is taken. A lookup follows
// at most max_recircs hint levels, as the chip's recirculations do.
//
// The core keeps a software shadow of both tables and writes every changed
// entry to the chip as the chip's image of it, which is the entry's image
// byte-reversed and cut to the chip's length: the image the flow table's
// codec would build from the entry again. The shadow is each entry's image,
// at the entry's own place, and beside it a two-byte summary (valid, has
// hints, the hash bits above the index) of every entry, small enough to
// stay in the caches. A probe reads an image only where the summary says
// the key may be or a chain goes on; as the image's place follows from the
// index alone, both are fetched from memory at once, and an insert, update
// or remove also fetches the lines it will write in card memory.
// A pipeline derives its table from this class and supplies the hash, the
// per-thread scratch entries and, at init_, what the core must know of its
// flow tables (pipeline_info_s), drawn from the pipeline's description of
// them.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"
#include "sdk/table/base_table_entry.hpp"
#include "sdk/table/sdk_table.hpp"

namespace sdk::table {

// No call takes a lock. insert, update, remove, set_max_recircs and
// restore_state change the table and must not overlap any other call on
// it. get only reads the shadow and works in the scratch entries of
// params->thread_slot: gets may run in parallel when no two threads use one
// thread slot at once (flow_hash's scratch entries are shared by all its
// tables, so a slot is one thread's across them).
class ftl_base {
public:
    // Hint levels a lookup may follow at most.
    static constexpr uint32_t RECIRCS_LIMIT = 8;
    // A derived table gives scratch entries 0 to 2 for thread slots 0 to
    // THREAD_SLOTS - 1; params->thread_slot picks the caller's.
    static constexpr uint32_t THREAD_SLOTS = 16;
    // Hint slots of an entry, its more slot included, at most.
    static constexpr uint32_t SLOTS_LIMIT = 16;
    // Bytes of an entry image, at most.
    static constexpr uint32_t ENTRY_MAX_BYTES = 128;

    // The pipeline's flow tables as the core sees them.
    struct pipeline_info_s {
        uint32_t hint_table_id;    // the table of the entries that hint slots lead to
        uint32_t entry_bytes;      // of an entry's image: whole words, at most ENTRY_MAX_BYTES
        // Of the chip's image of an entry, the first bits of its image
        // byte-reversed; whole bytes, at most the image's.
        uint32_t chip_entry_bits;
        uint8_t hint_bits;         // widths of a hint slot's hint and hash, 1 to 32
        uint8_t hash_bits;
        uint64_t key_mask[ENTRY_MAX_BYTES / 8];    // the bits of an image that hold the key
    };

    static void destroy(ftl_base *table);

    // The key record holds an entry of the derived class. insert places its
    // key and data (the core owns the hint slots): ENTRY_EXISTS for a
    // present key, MAX_RECIRC_EXCEED when no place is left within
    // max_recircs levels, NO_RESOURCE when the hint table is full.
    sdk_ret_t insert(sdk_table_api_params_t *params);
    // Replaces the data of a present entry.
    sdk_ret_t update(sdk_table_api_params_t *params);
    sdk_ret_t remove(sdk_table_api_params_t *params);
    // Copies the stored entry, data and hint slots, into the key entry.
    sdk_ret_t get(sdk_table_api_params_t *params);

    // Hint levels that lookups and inserts follow, 1 to RECIRCS_LIMIT.
    sdk_ret_t set_max_recircs(uint32_t max_recircs);
    uint32_t max_recircs(void) const { return max_recircs_; }
    uint32_t num_hints(void) const { return num_hints_; }
    uint32_t table_id(void) const { return table_id_; }
    uint32_t num_entries_in_use(void) const { return in_use_; }
    uint32_t num_hints_in_use(void) const { return next_hint_ - 1 - freed_top_; }

protected:
    // Hashes the key entry into params->hash and sets hash_valid.
    virtual sdk_ret_t genhash_(sdk_table_api_params_t *params) = 0;
    virtual base_table_entry_t *get_entry(uint16_t thread_slot, int index) = 0;
    // Zeroed memory; a large block is zero pages until it is written.
    virtual void *ftl_calloc(uint64_t size);
    virtual void ftl_free(void *ptr, uint64_t size);
    // Rebuilds the shadow from the entries in the chip (after a restart
    // that kept the chip's tables).
    virtual sdk_ret_t restore_state(void);

    ftl_base() = default;
    ~ftl_base() = default;
    // Table id, the two sizes and the hint and recirculation counts from
    // the record, the rest from the pipeline.
    sdk_ret_t init_(sdk_table_factory_params_t *params, const pipeline_info_s &info);

private:
    static constexpr uint32_t ENTRY_WORDS = ENTRY_MAX_BYTES / 8;
    // An entry's summary: valid, has a hint slot in use, and the bits of its
    // key's hash above the index.
    using meta_t = uint16_t;
    static constexpr meta_t META_VALID = 0x8000;
    static constexpr meta_t META_LINKED = 0x4000;
    static constexpr meta_t META_SIG = 0x3FFF;

    struct node_s {
        bool hint;        // in the hint table, else the main table
        uint32_t index;
    };
    struct place_s {      // where an entry was found
        node_s node;
        node_s parent;    // valid when node.hint
        uint32_t slot;    // the parent's slot that reaches node
    };
    struct card_table_s {    // a table's entries in card memory
        uint8_t *base;
        uint32_t width;      // bytes of an entry
        uint32_t count;      // 0 when the table is not in card memory
    };
    struct probe_s {      // what a key's hash selects
        uint32_t index;   // main table entry
        uint32_t frag;    // hash of a hint slot
        meta_t sig;       // summary bits of the key
    };

    // Main entries first, then hint entries, in the summaries and images.
    uint64_t position(node_s n) const { return n.hint ? uint64_t(main_count_) + n.index : n.index; }
    meta_t &meta(node_s n) const { return meta_[position(n)]; }
    // The shadow image of a valid entry.
    uint8_t *image(node_s n) const { return images_ + position(n) * entry_size_; }
    // The hint entry that an insert takes next (0: none left), takes it, and
    // gives one back.
    uint32_t next_free_hint(void) const;
    uint32_t take_hint(void);
    void give_hint(uint32_t index);
    // Brings n's entry in card memory into the cache, to be written.
    void prefetch_card(node_s n) const;
    meta_t sig_of(uint32_t hash) const { return meta_t(uint64_t(hash) >> index_bits_) & META_SIG; }
    // Whether any hint slot of e, its more slot included, leads on.
    bool linked(base_table_entry_t *e) const;
    void load(base_table_entry_t *e, node_s n) const;
    // Writes e at n and gives n the summary m.
    sdk_ret_t store(base_table_entry_t *e, node_s n, meta_t m);
    sdk_ret_t prepare(sdk_table_api_params_t *params, probe_s *probe);
    bool same_key(const uint8_t *a, const uint8_t *b) const;
    bool find(base_table_entry_t *key, uint16_t tslot, const probe_s &probe, place_s *found);
    sdk_ret_t place(base_table_entry_t *key, uint16_t tslot, const probe_s &probe,
                    place_s *placed);
    // What the caller goes on to do with the entry it looks up.
    enum access_e : uint8_t { READING, WRITING, INSERTING };
    // prepare and find: the key's place, or ENTRY_NOT_FOUND.
    sdk_ret_t lookup(sdk_table_api_params_t *params, place_s *at, probe_s *probe,
                     access_e access);
    sdk_ret_t release(uint16_t tslot, const place_s &at);

    uint32_t table_id_ = 0;
    uint32_t hint_table_id_ = 0;
    uint32_t num_hints_ = 0;
    uint32_t max_recircs_ = 0;
    uint32_t entry_size_ = 0;
    uint32_t chip_entry_bits_ = 0;
    uint32_t main_count_ = 0;
    uint32_t index_bits_ = 0;     // main_count_ is 1 << index_bits_
    uint32_t hash_mask_ = 0;      // the bits of a hint slot's hash
    uint32_t hint_count_ = 0;     // hint table entries; entry 0 is never used
    uint32_t in_use_ = 0;
    uint64_t key_mask_[ENTRY_WORDS] = {};    // the bits of an image that hold the key
    card_table_s card_[2] = {};    // main, hint
    meta_t *meta_ = nullptr;
    uint8_t *images_ = nullptr;
    // Hint entries from next_hint_ on were never handed out; those given back
    // since are a stack in freed_.
    uint32_t next_hint_ = 1;
    uint32_t *freed_ = nullptr;
    uint32_t freed_top_ = 0;
};

}    // namespace sdk::table
