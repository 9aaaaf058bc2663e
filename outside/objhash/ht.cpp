/*
 * A chained hash table whose links are supplied by the caller: insert takes an ht_ctxt_t along
 * with the entry, so adding an entry allocates no table memory. Keys are not stored but fetched
 * from the entry through get_key_func_ when compared. Lookup, insert and remove all go through
 * find, which hashes the key to a bucket and follows its chain. A table made thread-safe holds one
 * lock for the length of each such operation or walk.
 */
#include "sdk/lib/ht/ht.hpp"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "callrecord/callrecord.hpp"

namespace sdk::lib {

namespace {

// The key's bytes in hex, made only while calls are logged: lookups and
// inserts run on every object operation.
std::string
key_args (const void *key, uint32_t len)
{
    std::string text;
    if (!callrecord::logging()) {
        return text;
    }
    text = "key=";
    const auto *p = static_cast<const uint8_t *>(key);
    for (uint32_t i = 0; key && i < len; i++) {
        char byte[3];
        snprintf(byte, sizeof(byte), "%02x", p[i]);
        text += byte;
    }
    return text;
}

// FNV-1a over the key's bytes.
uint32_t
hash_bytes (const void *key, uint32_t len)
{
    const auto *p = static_cast<const uint8_t *>(key);
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < len; i++) {
        h = (h ^ p[i]) * 16777619u;
    }
    return h;
}

}    // namespace

// The trailing () zeroes the buckets, so each chain starts empty. A failed allocation leaves
// buckets_ null, which factory checks.
ht::ht(uint32_t num_buckets, ht_get_key_func_t get_key_func, uint32_t key_size,
       bool thread_safe, bool key_string) :
    num_buckets_(num_buckets), get_key_func_(get_key_func), key_size_(key_size),
    thread_safe_(thread_safe), key_string_(key_string),
    buckets_(new (std::nothrow) ht_ctxt_t *[num_buckets]())
{
}

ht *
ht::factory (uint32_t num_buckets, ht_get_key_func_t get_key_func, uint32_t key_size,
             bool thread_safe, bool key_string, shmmgr *mmgr)
{
    // Zero buckets would make bucket_of divide by zero. A shared memory manager is refused, as the
    // table lives on the ordinary heap.
    if (num_buckets == 0 || get_key_func == nullptr || key_size == 0 || mmgr) {
        return nullptr;
    }
    ht *table = new (std::nothrow) ht(num_buckets, get_key_func, key_size, thread_safe, key_string);
    if (table && table->buckets_ == nullptr) {
        delete table;
        return nullptr;
    }
    return table;
}

void
ht::destroy (ht *table)
{
    delete table;
}

// Returns a lock that owns nothing when the table is not thread-safe. The mutex is recursive, so a
// walk's callback can call remove on the same table from its thread.
std::unique_lock<std::recursive_mutex>
ht::guard (void)
{
    return thread_safe_ ? std::unique_lock<std::recursive_mutex>(lock_)
                        : std::unique_lock<std::recursive_mutex>();
}

// A string key ends at its NUL or at key_size_, whichever comes first, so bytes after the NUL
// affect neither hash nor comparison.
uint32_t
ht::key_len (const void *key) const
{
    return key_string_ ? uint32_t(strnlen(static_cast<const char *>(key), key_size_)) : key_size_;
}

uint32_t
ht::bucket_of (const void *key) const
{
    return hash_bytes(key, key_len(key)) % num_buckets_;
}

bool
ht::key_equal (const void *key, ht_ctxt_t *link) const
{
    const void *other = get_key_func_(link->entry);
    uint32_t len = key_len(key);
    // The lengths are compared first, so "ab" does not match "abc".
    return len == key_len(other) && memcmp(key, other, len) == 0;
}

// Returns the address of the pointer that leads to the match, or of the null pointer ending the
// chain. Insert can thus store through it and remove can unlink through it, with no special case
// for the chain's head. The caller holds the guard.
ht_ctxt_t **
ht::find (const void *key)
{
    ht_ctxt_t **at = &buckets_[bucket_of(key)];
    while (*at && !key_equal(key, *at)) {
        at = &(*at)->next;
    }
    return at;
}

void *
ht::lookup (void *key)
{
    if (key == nullptr) {
        return nullptr;
    }
    auto held = guard();
    ht_ctxt_t *link = *find(key);
    // The lock ends with the call and does not protect the entry afterwards.
    return link ? link->entry : nullptr;
}

// The entry and ht_ctxt stay the caller's and must outlive their time in the table. The key must
// not change meanwhile, or find would look in another bucket.
sdk_ret_t
ht::insert (void *entry, ht_ctxt_t *ht_ctxt)
{
    void *key = entry ? get_key_func_(entry) : nullptr;
    return callrecord::serve("ht::insert", key_args(key, key_size_), [&] {
        if (key == nullptr || ht_ctxt == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        auto held = guard();
        ht_ctxt_t **at = find(key);
        // On a duplicate key, ht_ctxt is left untouched.
        if (*at) {
            return SDK_RET_ENTRY_EXISTS;
        }
        *ht_ctxt = {entry, nullptr};
        *at = ht_ctxt;
        num_entries_++;
        return SDK_RET_OK;
    });
}

void *
ht::remove (void *key)
{
    // Stays null unless the unlink below takes place, so null means nothing was removed.
    void *entry = nullptr;
    callrecord::serve("ht::remove", key_args(key, key_size_), [&] {
        if (key == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        auto held = guard();
        ht_ctxt_t **at = find(key);
        if (*at == nullptr) {
            return SDK_RET_ENTRY_NOT_FOUND;
        }
        // Read before the link is taken out of the chain; the entry itself is returned, not freed.
        entry = (*at)->entry;
        *at = (*at)->next;
        num_entries_--;
        return SDK_RET_OK;
    });
    return entry;
}

// The next link is taken before the callback runs, so the callback may
// unlink and free the object it is given.
sdk_ret_t
ht::walk_safe (ht_walk_cb_t cb, void *ctxt)
{
    if (cb == nullptr) {
        return SDK_RET_INVALID_ARG;
    }
    auto held = guard();
    for (uint32_t b = 0; b < num_buckets_; b++) {
        for (ht_ctxt_t *link = buckets_[b]; link;) {
            // This covers the current link only: a callback that freed the next one would leave
            // the walk on freed memory.
            ht_ctxt_t *next = link->next;
            // True from the callback ends the walk early, which still counts as success.
            if (cb(link->entry, ctxt)) {
                return SDK_RET_OK;
            }
            link = next;
        }
    }
    return SDK_RET_OK;
}

uint32_t
ht::num_entries (void)
{
    auto held = guard();
    return num_entries_;
}

}    // namespace sdk::lib
