/*
 * Manages the directory through which every process finds metrics tables by name in the shared
 * segment. Init allocates the root and must succeed before a manager is constructed on the same
 * root word. Lookups search the root and wrap the header they find, while creation builds a whole
 * table in an unlinked entry and links it last, so other processes never see a partial one. The
 * directory refers to the segment weakly, so its methods need the Shm to be alive; each table
 * handed out holds a strong reference.
 */
#include "sdk/lib/metrics/kvstore.hpp"

#include <cstdio>
#include <cstring>

#include "sdk/assert.hpp"

namespace sdk::metrics {

namespace {

// Zeroed buckets with their locks initialised: a zero spin lock is not an
// unlocked one everywhere (x86-64's counts down from 1).
void
init_buckets (ht_bucket_t *buckets, int32_t count)
{
    // Zero offsets mark empty chains. The locks are initialised after the memset, which would
    // otherwise wipe them.
    memset(buckets, 0, count * sizeof(ht_bucket_t));
    for (int32_t i = 0; i < count; i++) {
        // Process-shared because the locks lie in the segment, where other processes take them
        // too.
        pthread_spin_init(&buckets[i].lock, PTHREAD_PROCESS_SHARED);
    }
}

// A header's fields with its buckets (or tablet references) zeroed.
void
init_header (htable_ *ht, const std::string &name, int32_t buckets, int32_t flags,
             int32_t header_buckets, int32_t tablets)
{
    memset(ht, 0, sizeof(*ht));
    // Truncates to 127 characters and a NUL, which is exactly TABLE_NAME_MAX, so an accepted name
    // is stored whole.
    snprintf(ht->name, sizeof(ht->name), "%s", name.c_str());
    pthread_spin_init(&ht->lock, PTHREAD_PROCESS_SHARED);
    ht->num_buckets = buckets;
    ht->flags = flags;
    ht->num_tablets = tablets;
    ht->buckets_per_tablet = tablets ? HT_TABLET_BUCKETS : 0;
    // With tablets, header_buckets counts the references, not the table's buckets: their ht_entry
    // fields later hold tablet offsets.
    init_buckets(ht->buckets(), header_buckets);
}

}    // namespace

error
KvstoreMgr::Init (int32_t *kvstore_root, ShmPtr shm)
{
    // The root takes 156 + 8 * 2500 = 20156 bytes, so it fits a single chunk of the largest class,
    // 20480.
    uint8_t *chunk = shm->Alloc(htable_bytes(KVSTORE_ROOT_BUCKETS));
    if (chunk == nullptr) {
        // Without a root the segment is unusable: it must not be marked
        // initialised.
        return error::New("Error allocating kvstore root");
    }
    init_header(reinterpret_cast<htable_ *>(chunk), KVSTORE_ROOT_NAME, KVSTORE_ROOT_BUCKETS, 0,
                KVSTORE_ROOT_BUCKETS, 0);
    *kvstore_root = static_cast<int32_t>(chunk - shm->Base());
    return error::OK();
}

KvstoreMgr::KvstoreMgr(int32_t *kvstore_root, ShmPtr shm)
    : shm_(shm), kvstore_root_(kvstore_root)
{
    // Offset 0 means none, so a zero root word shows that Init has not stored a root.
    SDK_ASSERT(*kvstore_root != 0);
}

TableMgr
KvstoreMgr::root (void)
{
    ShmPtr shm = shm_.lock();
    return TableMgr(reinterpret_cast<htable_ *>(shm->Base() + *kvstore_root_), shm);
}

TableMgrUptr
KvstoreMgr::wrap (char *table_header)
{
    // The locked pointer gives the table a strong reference, so the segment object outlives the
    // directory's own use of it.
    return std::make_unique<TableMgr>(reinterpret_cast<htable_ *>(table_header), shm_.lock());
}

TableMgrUptr
KvstoreMgr::Table (const std::string &name)
{
    // The bound also keeps the narrowing of the length to 16 bits below exact.
    if (name.empty() || name.size() > TABLE_NAME_MAX) {
        return nullptr;
    }
    // The lookup's reference stays: a named table is never freed.
    char *header = root().Find(name.data(), static_cast<int16_t>(name.size()));
    return header ? wrap(header) : nullptr;
}

TableMgrUptr
KvstoreMgr::CreateTable (const std::string &name, int32_t num_buckets)
{
    return createTable(name, num_buckets);
}

TableMgrUptr
KvstoreMgr::createTable (const std::string &name, int32_t num_buckets)
{
    if (name.empty() || name.size() > TABLE_NAME_MAX || num_buckets < 1) {
        return nullptr;
    }
    // Spares building a table that is already there. The binding decision between racing creators
    // is made by InsertIfAbsent below.
    if (TableMgrUptr existing = Table(name)) {
        return existing;
    }
    const bool tablets = num_buckets > HT_TABLET_BUCKETS;
    // Rounds up to whole tablets: 2500 buckets stay in the header, while 6000 give 3 tablets, 7500
    // buckets and a header of 3 references.
    const int32_t num_tablets = (num_buckets + HT_TABLET_BUCKETS - 1) / HT_TABLET_BUCKETS;
    const int32_t header_buckets = tablets ? num_tablets : num_buckets;
    const auto key_len = static_cast<int16_t>(name.size());
    ShmPtr shm = shm_.lock();
    TableMgr root_table = root();
    ht_entry_t *e = root_table.NewEntry(name.data(), key_len,
                                    static_cast<int16_t>(htable_bytes(header_buckets)));
    if (e == nullptr) {
        return nullptr;
    }
    auto *ht = reinterpret_cast<htable_ *>(TableMgr::ValuePtr(e));
    if (tablets) {
        init_header(ht, name, num_tablets * HT_TABLET_BUCKETS, HT_FLAG_TABLETS, num_tablets,
                    num_tablets);
        constexpr int32_t tablet_bytes = HT_TABLET_BUCKETS * sizeof(ht_bucket_t);
        for (int32_t t = 0; t < num_tablets; t++) {
            uint8_t *tablet = shm->Alloc(tablet_bytes);
            if (tablet == nullptr) {
                // Undoes the tablets made so far, then the entry. The tablets must go first, as
                // their offsets are read from the entry's value.
                for (int32_t u = 0; u < t; u++) {
                    (void)shm->Free(shm->Base() + ht->buckets()[u].ht_entry);
                }
                (void)root_table.DropEntry(e);
                return nullptr;
            }
            init_buckets(reinterpret_cast<ht_bucket_t *>(tablet), HT_TABLET_BUCKETS);
            ht->buckets()[t].ht_entry = static_cast<int32_t>(tablet - shm->Base());
        }
    } else {
        init_header(ht, name, num_buckets, 0, num_buckets, 0);
    }
    // Complete before it is linked; another process may have linked the
    // same name meanwhile, and then its table is the one.
    ht_entry_t *linked = root_table.InsertIfAbsent(e);
    // Either another process won the race or the root is damaged and linked is null. In both cases
    // nobody else has seen this table, so its tablets and entry can be freed.
    if (linked != e) {
        if (tablets) {
            for (int32_t t = 0; t < num_tablets; t++) {
                (void)shm->Free(shm->Base() + ht->buckets()[t].ht_entry);
            }
        }
        (void)root_table.DropEntry(e);
    }
    // A damaged root takes no table.
    return linked ? wrap(TableMgr::ValuePtr(linked)) : nullptr;
}

void
KvstoreMgr::DumpInfo (void)
{
    TableMgr root_table = root();
    ShmPtr shm = shm_.lock();
    htable_ *root = root_table.Header();
    printf("Kvstore info:\n");
    printf("Num root buckets: %d, Num tables: %d, used buckets: %d\n", root->num_buckets,
           root->num_entries, root->num_used_buckets);
    if (root->num_entries == 0) {
        return;
    }
    printf("Tables:\n");
    for (int32_t i = 0; i < root->num_buckets; i++) {
        // The root is made without tablets, so its buckets can be indexed straight from the
        // header.
        const int32_t off = root->buckets()[i].ht_entry;
        if (off == 0) {
            continue;
        }
        auto *e = reinterpret_cast<ht_entry_t *>(shm->Base() + off);
        auto *ht = reinterpret_cast<htable_ *>(TableMgr::ValuePtr(e));
        printf("  %d/0x%x. Kind: %s, buckets: %d, flags: %x, tablets: %d, entries: %d, used "
               "buckets: %d\n",
               i, off, ht->name, ht->num_buckets, ht->flags, ht->num_tablets, ht->num_entries,
               ht->num_used_buckets);
    }
}

}    // namespace sdk::metrics
