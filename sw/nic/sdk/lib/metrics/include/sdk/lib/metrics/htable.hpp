// A hash table of byte-string keys and values inside the metrics segment.
// Entries are reference-counted: a reader that found a value keeps it alive
// while a writer replaces or deletes it, and the last reference frees the
// entry. A published entry is never changed: a replacement links a complete
// new entry in place of the old one.
#pragma once

#include <cstdint>
#include <memory>

#include "sdk/lib/metrics/error.hpp"
#include "sdk/lib/metrics/shm.hpp"
#include "sdk/lib/metrics/shm_layout.hpp"

namespace sdk::metrics {

class TableMgr;

// A walk over a table; it holds a reference on its current entry.
class TableIterator {
public:
    // A walk visits no more entries than the table counts: a damaged
    // segment's chains that loop end it there.
    TableIterator(TableMgr *tbl, ht_entry_t *current, int32_t steps, uint32_t bucket)
        : tbl_(tbl), current_(current), steps_left_(steps), bucket_(bucket)
    {
    }
    ~TableIterator();
    TableIterator(TableIterator &&other) noexcept;
    TableIterator(const TableIterator &) = delete;
    TableIterator &operator=(const TableIterator &) = delete;
    TableIterator &operator=(TableIterator &&) = delete;

    bool IsNil(void) const { return current_ == nullptr; }
    void Next(void);
    ht_entry_t *Entry(void) const { return current_; }
    const char *Key(void) const { return current_->key(); }
    int16_t KeyLen(void) const { return current_->key_len(); }
    char *Value(void) const;
    int16_t ValueLen(void) const;

private:
    TableMgr *tbl_;
    ht_entry_t *current_;
    int32_t steps_left_;
    uint32_t bucket_;    // where current was found
};

class TableMgr {
public:
    TableMgr(htable_ *ht, ShmPtr shm) : ht_(ht), shm_(std::move(shm)) {}

    // The existing entry's value, else a new entry with a zeroed value.
    char *Create(const char *key, int16_t key_len, int16_t val_len);
    // As Create, for an entry whose 8-byte value is a hardware address.
    char *CreateDpstats(const char *key, int16_t key_len, uint64_t pal_addr, int16_t val_len);
    // The value with a reference for the caller (given back by Release),
    // and its length when val_len is given.
    char *Find(const char *key, int16_t key_len, int16_t *val_len = nullptr);
    uint64_t FindDpstats(const char *key, int16_t key_len);
    error Publish(const char *key, int16_t key_len, const char *value, int16_t val_len);
    error Delete(const char *key, int16_t key_len);
    error Acquire(void *val_ptr);
    error Release(void *val_ptr);
    int32_t RefCount(void *val_ptr);

    TableIterator Iterator(void);
    // One step of a walk: the entry after current (with a reference),
    // dropping the reference on current; at holds the bucket current was
    // found in (none for the first step) and gets the next entry's.
    ht_entry_t *GetNext(ht_entry_t *current, uint32_t *at);
    void DumpEntry(const char *key, int16_t key_len);
    void DumpTable(void);

    // A complete entry that no chain holds yet, or null when the segment is
    // full; the table directory builds a table inside one.
    ht_entry_t *NewEntry(const char *key, int16_t key_len, int16_t val_len);
    // Links entry unless its key is present; returns the entry the table
    // holds for the key (the one given, or the one that was there), or
    // null when the table's header is damaged.
    ht_entry_t *InsertIfAbsent(ht_entry_t *entry);
    // Frees an entry that was never linked.
    error DropEntry(ht_entry_t *entry);

    htable_ *Header(void) const { return ht_; }
    static char *ValuePtr(ht_entry_t *entry);
    // The bytes of the entry's value that lie inside the entry: a
    // statistics entry's 8-byte address, else its length.
    static int16_t ValueBytes(const ht_entry_t *entry);
    static bool KeyAcceptable(const char *key, int16_t key_len);

private:
    friend class TableIterator;

    bool usable(void) const;
    ht_bucket_t *bucket(uint32_t idx);
    // Null when the table's header is damaged.
    ht_bucket_t *keyBucket(const char *key, int16_t key_len);
    uint32_t bucketIndex(const char *key, int16_t key_len) const;
    ht_entry_t *entry(int32_t off) const;
    int64_t segmentSize(void) const;
    int32_t walkLimit(void) const;
    int32_t offset(const void *p) const;
    ht_entry_t *findEntry(const char *key, int16_t key_len);
    int32_t *findLinkLocked(ht_bucket_t *b, const char *key, int16_t key_len);
    ht_entry_t *findLocked(ht_bucket_t *b, const char *key, int16_t key_len);
    ht_entry_t *nextInChainLocked(ht_bucket_t *b, ht_entry_t *current);
    void insertLocked(ht_bucket_t *b, ht_entry_t *e);
    ht_entry_t *getNextEntry(uint32_t from, uint32_t *found);

    htable_ *ht_;
    ShmPtr shm_;
};

using TableMgrUptr = std::unique_ptr<TableMgr>;

// 32-bit FNV-1a of the key bytes.
uint32_t ht_hash(const char *key, int16_t key_len);

}    // namespace sdk::metrics
