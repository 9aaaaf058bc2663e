// The byte layout of the metrics segment, which every process that attaches
// it reads and writes. Every reference inside the segment is a signed
// 32-bit byte offset from the segment start (0: none), as each process maps
// the segment at an address of its own.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace sdk::metrics {

static_assert(sizeof(pthread_spinlock_t) == 4, "the segment keeps 4-byte spin locks");

constexpr int32_t SHM_PAGE_SIZE = 65536;
// "talvenor", most significant byte first.
constexpr uint64_t SHM_MAGIC = 0x74616c76656e6f72ull;
constexpr uint32_t SHM_VERSION = 1;

// Slab allocator: list 0 holds the free pages, lists 1 to 10 the classes.
constexpr int SLAB_NUM_LISTS = 11;
constexpr int32_t SLAB_MIN_CHUNK = 40;
constexpr int32_t SLAB_MAX_CHUNK = 20480;
// The page trailer sits in the last bytes of its page; chunks fill the rest.
constexpr int32_t SLAB_TRAILER_OFFSET = 65500;

struct SlabList_t {
    int32_t chunk_size;
    int32_t idx;
    int32_t head_page_idx;
    int32_t tail_page_idx;
    int32_t num_slabs;
    int32_t num_free_chunks;
};

struct SlabPool_ {
    pthread_spinlock_t lock;
    int32_t size;
    int32_t page_size;
    int32_t num_pages;
    int32_t free_pages;
    SlabList_t lists[SLAB_NUM_LISTS];
};

struct Slab_t {
    int32_t size;
    int32_t chunk_size;
    int32_t page_idx;
    int32_t list_idx;
    int32_t next_page_idx;
    int32_t prev_page_idx;
    int32_t num_chunks;
    int32_t num_free_chunks;
    int32_t free_chunk_head;
};

// The header of a free chunk; indexes are 1-based, 0 is none.
struct SlabChunk_t {
    int32_t chunk_idx;
    int32_t next_chunk_idx;
    int32_t prev_chunk_idx;
};

struct shm_header_t {
    uint64_t magic;
    uint32_t version;
    int32_t size;
    SlabPool_ pool;
    int32_t kvstore_root;
};

static_assert(sizeof(SlabPool_) == 284);
static_assert(sizeof(Slab_t) == 36 && SLAB_TRAILER_OFFSET + sizeof(Slab_t) == SHM_PAGE_SIZE);
static_assert(offsetof(shm_header_t, pool) == 16);
static_assert(offsetof(shm_header_t, kvstore_root) == 300);

// Hash tables.
constexpr int32_t HT_NAME_SIZE = 128;
constexpr int32_t HT_TABLET_BUCKETS = 2500;
constexpr int32_t HT_FLAG_TABLETS = 1;
constexpr int16_t HT_KEY_MAX = 511;
constexpr uint16_t HT_ENTRY_FLAG_DPSTATS = 1;

struct ht_bucket_t {
    pthread_spinlock_t lock;
    int32_t ht_entry;
};

// A table header; its buckets (or tablet references) follow it.
struct htable_ {
    char name[HT_NAME_SIZE];
    pthread_spinlock_t lock;
    int32_t num_buckets;
    int32_t flags;
    int32_t num_entries;
    int32_t num_used_buckets;
    int32_t num_tablets;
    int32_t buckets_per_tablet;

    ht_bucket_t *buckets(void) { return reinterpret_cast<ht_bucket_t *>(this + 1); }
};

static_assert(sizeof(htable_) == 156);
static_assert(sizeof(ht_bucket_t) == 8);

constexpr int32_t
htable_bytes (int32_t header_buckets)
{
    return static_cast<int32_t>(sizeof(htable_)) + 8 * header_buckets;
}

// An entry: this header, the key padded to 8 bytes, the trailer, the value.
struct ht_entry_t {
    int32_t next;
    uint16_t flags_keylen;    // bits 0-5 flags, bits 6-15 key length
    int16_t val_len;

    char *key(void) { return reinterpret_cast<char *>(this + 1); }
    int16_t key_len(void) const { return static_cast<int16_t>(flags_keylen >> 6); }
    uint16_t flags(void) const { return flags_keylen & 0x3F; }
};

struct ht_entry_trailer_t {
    int32_t refcnt;
    int32_t self;    // offset of the entry itself
};

static_assert(sizeof(ht_entry_t) == 8 && sizeof(ht_entry_trailer_t) == 8);

constexpr int32_t
ht_key_space (int32_t key_len)
{
    return (key_len + 7) & ~7;
}

}    // namespace sdk::metrics
