// Hash tables of objects that carry their own links: an object joins a
// table through an ht_ctxt_t member of its own (one per table it is in),
// and the table finds the object's key through the key function it was
// made with. The table allocates nothing per object.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "sdk/sdk_ret.hpp"

namespace sdk::lib {

class shmmgr;

// The address of an object's key (key_size bytes).
using ht_get_key_func_t = void *(*)(void *entry);
// Called for each object of a walk; returning true stops the walk.
using ht_walk_cb_t = bool (*)(void *entry, void *ctxt);

// An object's link in one table; only the table writes it.
struct ht_ctxt_t {
    void *entry;
    ht_ctxt_t *next;
};

// thread_safe tables take a lock for every call; the lock is the calling
// thread's own during a walk, so a callback may call back into the table.
// insert, remove and their failures are logged and can be failed through
// the call log ("ht::insert", "ht::remove").
class ht {
public:
    // key_string: the key is text that ends at its first NUL, within
    // key_size bytes. Tables in shared memory (mmgr) are not kept here:
    // null for one, and for zero buckets or key size.
    static ht *factory(uint32_t num_buckets, ht_get_key_func_t get_key_func, uint32_t key_size,
                       bool thread_safe = true, bool key_string = false, shmmgr *mmgr = nullptr);
    static void destroy(ht *table);

    // The object under key, or null.
    void *lookup(void *key);
    // Adds the object under the key its key function gives, linked through
    // ht_ctxt (a member of the object); ENTRY_EXISTS when the key is taken.
    sdk_ret_t insert(void *entry, ht_ctxt_t *ht_ctxt);
    // Takes the object under key out of the table; the object, or null
    // when the key is absent.
    void *remove(void *key);
    // Visit every object until the callback returns true. walk_safe lets
    // the callback remove (and free) the object it is given; walk does the
    // same here, but callers that remove use walk_safe.
    sdk_ret_t walk(ht_walk_cb_t cb, void *ctxt) { return walk_safe(cb, ctxt); }
    sdk_ret_t walk_safe(ht_walk_cb_t cb, void *ctxt);

    uint32_t num_entries(void);

private:
    ht(uint32_t num_buckets, ht_get_key_func_t get_key_func, uint32_t key_size,
       bool thread_safe, bool key_string);

    uint32_t key_len(const void *key) const;
    uint32_t bucket_of(const void *key) const;
    bool key_equal(const void *key, ht_ctxt_t *link) const;
    // The link pointing at the object under key (or at its chain's end).
    ht_ctxt_t **find(const void *key);
    std::unique_lock<std::recursive_mutex> guard(void);

    const uint32_t num_buckets_;
    const ht_get_key_func_t get_key_func_;
    const uint32_t key_size_;
    const bool thread_safe_;
    const bool key_string_;
    std::recursive_mutex lock_;
    std::unique_ptr<ht_ctxt_t *[]> buckets_;
    uint32_t num_entries_ = 0;
};

}    // namespace sdk::lib
