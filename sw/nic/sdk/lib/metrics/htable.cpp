/*
 * Keeps a hash table of byte-string keys in a shared memory segment, where chains and tablets are
 * linked by offsets from the segment's base and 0 ends a chain. An operation on a key checks the
 * header, hashes the key to a bucket and works on that bucket's chain under its spin lock. A
 * reference count sits in a trailer before each value: the table holds one reference, Find and the
 * iterator take another for their caller, and the last Release frees the entry. Chain offsets are
 * checked before they are followed and walks have a step limit, so a damaged chain ends a walk.
 */
#include "sdk/lib/metrics/htable.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "sdk/assert.hpp"
#include "spin_guard.hpp"

namespace sdk::metrics {

namespace {

// Changing either constant would send keys already in a segment to other buckets, where lookups
// would miss them.
constexpr uint32_t FNV_OFFSET_BASIS = 2166136261u;
constexpr uint32_t FNV_PRIME = 16777619u;

// Gives atomic access to a plain field of the segment. The table's counts are shared by all
// buckets, so a bucket's lock does not protect them.
std::atomic_ref<int32_t>
counter (int32_t &field)
{
    return std::atomic_ref<int32_t>(field);
}

// The trailer lies directly before the value, so a value pointer alone leads to its reference
// count; it must be one that ValuePtr gave.
ht_entry_trailer_t *
trailer_of_value (void *val_ptr)
{
    return reinterpret_cast<ht_entry_trailer_t *>(static_cast<char *>(val_ptr) -
                                                  sizeof(ht_entry_trailer_t));
}

// Comparing lengths first keeps memcmp inside the stored key and tells a key from a longer one
// that starts with it.
bool
matches (ht_entry_t *e, const char *key, int16_t key_len)
{
    return e->key_len() == key_len && memcmp(e->key(), key, key_len) == 0;
}

void
print_bytes (const char *bytes, int len)
{
    for (int i = 0; i < len; i++) {
        // Without the cast a byte such as 0xff could be sign-extended and print as ffffffff.
        printf("%02x ", static_cast<unsigned char>(bytes[i]));
    }
}

// An entry's value on a line of its own: the card address a statistics
// entry holds, or the value's bytes.
void
print_value (const ht_entry_t *e, const char *val, const char *indent)
{
    if (e->flags() & HT_ENTRY_FLAG_DPSTATS) {
        uint64_t addr;
        memcpy(&addr, val, sizeof(addr));
        printf("%sPal addr: 0x%lx\n", indent, static_cast<unsigned long>(addr));
    } else {
        printf("%sValue: ", indent);
        print_bytes(val, e->val_len);
        printf("\n");
    }
}

}    // namespace

// 32-bit FNV-1a: each byte is XORed in before the multiplication, which wraps modulo 2^32. The
// unsigned cast gives bytes above 127 the same hash whether or not char is signed.
uint32_t
ht_hash (const char *key, int16_t key_len)
{
    uint32_t h = FNV_OFFSET_BASIS;
    for (int i = 0; i < key_len; i++) {
        h ^= static_cast<unsigned char>(key[i]);
        h *= FNV_PRIME;
    }
    return h;
}

// The length shares a 16-bit word with the flags and is stored shifted by six, so a key has to
// pass here before NewEntry packs it.
bool
TableMgr::KeyAcceptable (const char *key, int16_t key_len)
{
    return key != nullptr && key_len >= 1 && key_len <= HT_KEY_MAX;
}

// An entry is laid out as header, key padded to ht_key_space, trailer, value; entry() adds up the
// same parts for its bounds check.
char *
TableMgr::ValuePtr (ht_entry_t *e)
{
    return e->key() + ht_key_space(e->key_len()) + sizeof(ht_entry_trailer_t);
}

// A statistics entry stores an 8-byte address whatever its val_len says. A negative length counts
// as 0, so it cannot shrink the size that entry() checks.
int16_t
TableMgr::ValueBytes (const ht_entry_t *e)
{
    return (e->flags() & HT_ENTRY_FLAG_DPSTATS) ? int16_t{sizeof(uint64_t)}
                                                : std::max<int16_t>(e->val_len, 0);
}

int64_t
TableMgr::segmentSize (void) const
{
    return shm_->Size();
}

// Null for an offset that does not leave a whole, aligned entry inside the
// segment's chunk pages: a damaged segment ends a walk instead of leading
// it outside.
ht_entry_t *
TableMgr::entry (int32_t off) const
{
    const int64_t size = segmentSize();
    // The whole header must be inside the segment before the lengths in it are read below. The
    // sums are 64-bit, so an offset near the int32_t limit cannot wrap.
    if (off < SHM_PAGE_SIZE || off % 8 != 0 || off + int64_t{sizeof(ht_entry_t)} > size) {
        return nullptr;
    }
    auto *e = reinterpret_cast<ht_entry_t *>(shm_->Base() + off);
    const int64_t value = ValueBytes(e);
    const int64_t end = off + int64_t{sizeof(ht_entry_t) + sizeof(ht_entry_trailer_t)} +
                        ht_key_space(e->key_len()) + value;
    return end <= size ? e : nullptr;
}

// Upper bound on the steps of a walk; a negative count in a damaged header gives 0.
int32_t
TableMgr::walkLimit (void) const
{
    // No more entries than the smallest entries could fill the segment with.
    constexpr int64_t smallest = sizeof(ht_entry_t) + sizeof(ht_entry_trailer_t);
    return static_cast<int32_t>(
        std::clamp<int64_t>(counter(ht_->num_entries).load(), 0, segmentSize() / smallest));
}

// Offsets rather than pointers go into the segment, because each process may map it at a different
// address.
int32_t
TableMgr::offset (const void *p) const
{
    return static_cast<int32_t>(static_cast<const uint8_t *>(p) - shm_->Base());
}

// Call only after usable() has held: a bucket count of 0 would divide by zero.
uint32_t
TableMgr::bucketIndex (const char *key, int16_t key_len) const
{
    return ht_hash(key, key_len) % static_cast<uint32_t>(ht_->num_buckets);
}

// Without tablets the header's array holds the buckets themselves. With them each header slot's
// ht_entry is the offset of a tablet: index HT_TABLET_BUCKETS + 3 is slot 3 of tablet 1. A bad
// tablet offset stops the process.
ht_bucket_t *
TableMgr::bucket (uint32_t idx)
{
    if (!(ht_->flags & HT_FLAG_TABLETS)) {
        return &ht_->buckets()[idx];
    }
    const uint32_t tablet_idx = idx / HT_TABLET_BUCKETS;
    SDK_ASSERT(tablet_idx < static_cast<uint32_t>(ht_->num_tablets));
    const int32_t tablet = ht_->buckets()[tablet_idx].ht_entry;
    SDK_ASSERT(tablet >= SHM_PAGE_SIZE &&
               tablet + int64_t{HT_TABLET_BUCKETS * sizeof(ht_bucket_t)} <= segmentSize());
    return reinterpret_cast<ht_bucket_t *>(shm_->Base() + tablet) + idx % HT_TABLET_BUCKETS;
}

// A header, aligned as the allocator aligns it, whose buckets (or tablet
// references) lie inside the segment's chunk pages, with at least one
// bucket: a damaged one leaves the table empty to a reader and refuses a
// writer, rather than leading either outside the segment.
bool
TableMgr::usable (void) const
{
    const int64_t at = reinterpret_cast<const uint8_t *>(ht_) - shm_->Base();
    if (at < SHM_PAGE_SIZE || at % 8 != 0 || at + int64_t{sizeof(htable_)} > segmentSize()) {
        return false;
    }
    const int32_t buckets = ht_->num_buckets;
    const bool tablets = ht_->flags & HT_FLAG_TABLETS;
    const int64_t header_buckets = tablets ? ht_->num_tablets : buckets;
    // The tablets together must cover every bucket, or a hash could pick an index past the last
    // tablet. header_buckets is 64-bit, so the product cannot overflow.
    if (buckets < 1 || header_buckets < 1 ||
        (tablets && header_buckets * HT_TABLET_BUCKETS < buckets)) {
        return false;
    }
    return at + int64_t{sizeof(htable_)} + header_buckets * int64_t{sizeof(ht_bucket_t)} <=
           segmentSize();
}

ht_bucket_t *
TableMgr::keyBucket (const char *key, int16_t key_len)
{
    return usable() ? bucket(bucketIndex(key, key_len)) : nullptr;
}

// Returns an entry not yet linked to any bucket, or null for a negative val_len or a full segment.
// The key must already have passed KeyAcceptable.
ht_entry_t *
TableMgr::NewEntry (const char *key, int16_t key_len, int16_t val_len)
{
    if (val_len < 0) {
        return nullptr;
    }
    const int32_t k = ht_key_space(key_len);
    const int32_t bytes = static_cast<int32_t>(sizeof(ht_entry_t) + sizeof(ht_entry_trailer_t)) +
                          k + val_len;
    auto *e = reinterpret_cast<ht_entry_t *>(shm_->Alloc(bytes));
    if (e == nullptr) {
        return nullptr;
    }
    // Clears next, the flags, the key padding and the value, so Create hands out a zeroed value.
    memset(e, 0, bytes);
    // The low six bits are left for flags: a key of 5 bytes gives 5 << 6 = 320.
    e->flags_keylen = static_cast<uint16_t>(key_len << 6);
    e->val_len = val_len;
    memcpy(e->key(), key, key_len);
    auto *t = reinterpret_cast<ht_entry_trailer_t *>(e->key() + k);
    t->refcnt = 1;    // the table's own reference
    // Lets Release find the start of the block from the value pointer, without knowing the key
    // length.
    t->self = offset(e);
    return e;
}

// Frees without looking at the reference count, so it is only for an entry that nobody else can
// reach.
error
TableMgr::DropEntry (ht_entry_t *e)
{
    return shm_->Free(e);
}

// A chain holds no more entries than the table: a longer walk is a loop in
// a damaged segment.
int32_t *
TableMgr::findLinkLocked (ht_bucket_t *b, const char *key, int16_t key_len)
{
    // The result is the address of the link, not the entry, so a caller can unlink or replace
    // without tracking the predecessor. In a chain A, B the search for B returns the address of
    // A's next.
    int32_t *link = &b->ht_entry;
    for (int32_t steps = 0, limit = walkLimit(); *link != 0 && steps < limit; steps++) {
        ht_entry_t *e = entry(*link);
        if (e == nullptr) {
            return nullptr;
        }
        if (matches(e, key, key_len)) {
            return link;
        }
        link = &e->next;
    }
    return nullptr;
}

ht_entry_t *
TableMgr::findLocked (ht_bucket_t *b, const char *key, int16_t key_len)
{
    int32_t *link = findLinkLocked(b, key, key_len);
    return link ? entry(*link) : nullptr;
}

// The caller holds the bucket's lock and has found the key absent; a duplicate would hide the
// older entry.
void
TableMgr::insertLocked (ht_bucket_t *b, ht_entry_t *e)
{
    if (b->ht_entry == 0) {
        counter(ht_->num_used_buckets).fetch_add(1);
    }
    e->next = b->ht_entry;
    // next and the contents must be in place before the head refers to the entry; the release
    // store keeps that order.
    std::atomic_ref<int32_t>(b->ht_entry).store(offset(e), std::memory_order_release);
    counter(ht_->num_entries).fetch_add(1);
}

// Returns e when it was linked, or the entry already there. In the second case e stays unlinked
// and is not freed here. No reference is taken for the caller, and null means an unusable table.
ht_entry_t *
TableMgr::InsertIfAbsent (ht_entry_t *e)
{
    ht_bucket_t *b = keyBucket(e->key(), e->key_len());
    if (b == nullptr) {
        return nullptr;
    }
    spin_guard held(&b->lock);
    if (ht_entry_t *existing = findLocked(b, e->key(), e->key_len())) {
        return existing;
    }
    insertLocked(b, e);
    return e;
}

ht_entry_t *
TableMgr::findEntry (const char *key, int16_t key_len)
{
    ht_bucket_t *b = keyBucket(key, key_len);
    if (b == nullptr) {
        return nullptr;
    }
    spin_guard held(&b->lock);
    ht_entry_t *e = findLocked(b, key, key_len);
    if (e) {
        // Taken under the lock, so a Delete or Publish cannot drop the table's reference between
        // finding the entry and holding it.
        Acquire(ValuePtr(e));
    }
    return e;
}

// Finds or creates under one hold of the lock, so two callers with the same key get the same
// value. An existing entry keeps its own length and val_len is ignored. The pointer carries no
// reference of its own, unlike the one from Find.
char *
TableMgr::Create (const char *key, int16_t key_len, int16_t val_len)
{
    if (!KeyAcceptable(key, key_len)) {
        return nullptr;
    }
    ht_bucket_t *b = keyBucket(key, key_len);
    if (b == nullptr) {
        return nullptr;
    }
    spin_guard held(&b->lock);
    ht_entry_t *e = findLocked(b, key, key_len);
    if (e == nullptr) {
        e = NewEntry(key, key_len, val_len);
        if (e == nullptr) {
            return nullptr;
        }
        insertLocked(b, e);
    }
    return ValuePtr(e);
}

char *
TableMgr::CreateDpstats (const char *key, int16_t key_len, uint64_t pal_addr, int16_t val_len)
{
    if (!KeyAcceptable(key, key_len)) {
        return nullptr;
    }
    ht_bucket_t *b = keyBucket(key, key_len);
    if (b == nullptr) {
        return nullptr;
    }
    spin_guard held(&b->lock);
    ht_entry_t *e = findLocked(b, key, key_len);
    if (e == nullptr) {
        // Addresses must be multiples of 8: 0x1004 & 7 is 4 and would stop the process.
        SDK_ASSERT((pal_addr & 0x07) == 0);
        // Space is for the 8-byte address; val_len is then overwritten with the caller's length,
        // and the flag tells ValueBytes to ignore it.
        e = NewEntry(key, key_len, sizeof(uint64_t));
        if (e == nullptr) {
            return nullptr;
        }
        e->flags_keylen |= HT_ENTRY_FLAG_DPSTATS;
        e->val_len = val_len;
        memcpy(ValuePtr(e), &pal_addr, sizeof(pal_addr));
        insertLocked(b, e);
    }
    return ValuePtr(e);
}

// The caller owns a reference and must give it back with Release. On a miss *val_len is left
// untouched.
char *
TableMgr::Find (const char *key, int16_t key_len, int16_t *val_len)
{
    if (!KeyAcceptable(key, key_len)) {
        return nullptr;
    }
    ht_entry_t *e = findEntry(key, key_len);
    if (e && val_len) {
        *val_len = ValueBytes(e);
    }
    return e ? ValuePtr(e) : nullptr;
}

// Returns 0 for a bad or unknown key and for an ordinary entry. The address is copied out, so the
// caller has nothing to release.
uint64_t
TableMgr::FindDpstats (const char *key, int16_t key_len)
{
    if (!KeyAcceptable(key, key_len)) {
        return 0;
    }
    ht_entry_t *e = findEntry(key, key_len);
    if (e == nullptr) {
        return 0;
    }
    uint64_t addr = 0;
    if (e->flags() & HT_ENTRY_FLAG_DPSTATS) {
        memcpy(&addr, ValuePtr(e), sizeof(addr));
        SDK_ASSERT((addr & 0x07) == 0);
    }
    // The lookup's reference goes back on either path.
    Release(ValuePtr(e));
    return addr;
}

// Replaces the whole entry instead of overwriting its value, so a reader holding the old one sees
// it unchanged until its Release.
error
TableMgr::Publish (const char *key, int16_t key_len, const char *value, int16_t val_len)
{
    if (!KeyAcceptable(key, key_len)) {
        return error::New("Invalid key");
    }
    // Built outside the lock; only the relink happens under it.
    ht_entry_t *fresh = NewEntry(key, key_len, val_len);
    if (fresh == nullptr) {
        return error::New("Error allocating memory");
    }
    memcpy(ValuePtr(fresh), value, val_len);
    ht_bucket_t *b = keyBucket(key, key_len);
    if (b == nullptr) {
        (void)DropEntry(fresh);
        return error::New("Damaged table");
    }
    spin_guard held(&b->lock);
    if (int32_t *link = findLinkLocked(b, key, key_len)) {
        ht_entry_t *old = entry(*link);
        // fresh takes over the old entry's place in the chain. One entry replaces another, so the
        // table's counts stay as they are.
        fresh->next = old->next;
        std::atomic_ref<int32_t>(*link).store(offset(fresh), std::memory_order_release);
        old->next = 0;
        (void)Release(ValuePtr(old));
        return error::OK();
    }
    insertLocked(b, fresh);
    return error::OK();
}

// Unlinks the entry and drops the table's reference; the memory lasts while readers hold theirs.
// An empty bucket gives OK, and "Key not found" comes only after a chain was searched.
error
TableMgr::Delete (const char *key, int16_t key_len)
{
    if (!KeyAcceptable(key, key_len)) {
        return error::New("Invalid key");
    }
    ht_bucket_t *b = keyBucket(key, key_len);
    if (b == nullptr) {
        return error::New("Damaged table");
    }
    spin_guard held(&b->lock);
    if (b->ht_entry == 0) {
        return error::OK();
    }
    int32_t *link = findLinkLocked(b, key, key_len);
    if (link == nullptr) {
        return error::New("Key not found");
    }
    ht_entry_t *e = entry(*link);
    *link = e->next;
    e->next = 0;
    counter(ht_->num_entries).fetch_sub(1);
    // Checked after the unlink: only removing the last entry of a chain empties the bucket.
    if (b->ht_entry == 0) {
        counter(ht_->num_used_buckets).fetch_sub(1);
    }
    return Release(ValuePtr(e));
}

// The caller must hold a reference already or the bucket's lock, or the entry could be freed
// before the count rises.
error
TableMgr::Acquire (void *val_ptr)
{
    SDK_ASSERT((reinterpret_cast<int64_t>(val_ptr) & 0x07) == 0);
    counter(trailer_of_value(val_ptr)->refcnt).fetch_add(1);
    return error::OK();
}

error
TableMgr::Release (void *val_ptr)
{
    SDK_ASSERT((reinterpret_cast<int64_t>(val_ptr) & 0x07) == 0);
    ht_entry_trailer_t *t = trailer_of_value(val_ptr);
    // fetch_sub returns the count before the subtraction. With the table and one reader the count
    // is 2: Delete sees 2 and leaves the block, then the reader's Release sees 1 and frees it.
    if (counter(t->refcnt).fetch_sub(1) <= 1) {
        return shm_->Free(shm_->Base() + t->self);
    }
    return error::OK();
}

int32_t
TableMgr::RefCount (void *val_ptr)
{
    SDK_ASSERT((reinterpret_cast<int64_t>(val_ptr) & 0x07) == 0);
    return counter(trailer_of_value(val_ptr)->refcnt).load();
}

// The entry after current in its chain, found by a walk from the chain's
// head: an entry that was unlinked meanwhile has none, and a damaged chain
// ends where a walk of as many steps as the table has entries does.
ht_entry_t *
TableMgr::nextInChainLocked (ht_bucket_t *b, ht_entry_t *current)
{
    ht_entry_t *e = b->ht_entry != 0 ? entry(b->ht_entry) : nullptr;
    // pos starts at 1 because the head is already in hand. With three entries the loop compares
    // the first two; the third has no successor to return.
    for (int32_t pos = 1, limit = walkLimit(); e != nullptr && pos < limit; pos++) {
        if (e == current) {
            return e->next != 0 ? entry(e->next) : nullptr;
        }
        e = e->next != 0 ? entry(e->next) : nullptr;
    }
    return nullptr;
}

// Takes the head of the first non-empty bucket at or after from, with a reference for the caller.
// Buckets are locked one at a time, and found is left alone when there is none.
ht_entry_t *
TableMgr::getNextEntry (uint32_t from, uint32_t *found)
{
    for (uint32_t i = from; i < static_cast<uint32_t>(ht_->num_buckets); i++) {
        ht_bucket_t *b = bucket(i);
        spin_guard held(&b->lock);
        if (ht_entry_t *e = b->ht_entry != 0 ? entry(b->ht_entry) : nullptr) {
            Acquire(ValuePtr(e));
            *found = i;
            return e;
        }
    }
    return nullptr;
}

// Gives back the reference on current on every path and returns the next entry with a new one. If
// current was unlinked meanwhile, the walk moves on to the next bucket.
ht_entry_t *
TableMgr::GetNext (ht_entry_t *current, uint32_t *at)
{
    if (!usable() || counter(ht_->num_entries).load() == 0) {
        if (current) {
            (void)Release(ValuePtr(current));
        }
        return nullptr;
    }
    if (current == nullptr) {
        return getNextEntry(0, at);
    }
    // The bucket the walk found current in, not the one its key hashes to:
    // in a damaged segment they differ, and the walk must only go forward.
    const uint32_t idx = *at;
    if (idx >= static_cast<uint32_t>(ht_->num_buckets)) {
        (void)Release(ValuePtr(current));
        return nullptr;
    }
    {
        ht_bucket_t *b = bucket(idx);
        spin_guard held(&b->lock);
        if (ht_entry_t *next = nextInChainLocked(b, current)) {
            // next is acquired while the lock still protects it, and only then may current go.
            Acquire(ValuePtr(next));
            (void)Release(ValuePtr(current));
            return next;
        }
        (void)Release(ValuePtr(current));
    }
    return getNextEntry(idx + 1, at);
}

TableIterator
TableMgr::Iterator (void)
{
    // The limit is fixed at the start, so entries added during the walk cannot prolong it.
    const int32_t steps = usable() ? walkLimit() : 0;
    uint32_t at = 0;
    ht_entry_t *first = GetNext(nullptr, &at);
    return TableIterator(this, first, steps, at);
}

TableIterator::~TableIterator()
{
    // A walk left before its end gives its reference back.
    if (current_) {
        (void)tbl_->Release(TableMgr::ValuePtr(current_));
    }
}

TableIterator::TableIterator(TableIterator &&other) noexcept
    : tbl_(other.tbl_), current_(other.current_), steps_left_(other.steps_left_),
      bucket_(other.bucket_)
{
    // Leaves one owner of the reference, so the moved-from iterator's destructor releases nothing.
    other.current_ = nullptr;
}

void
TableIterator::Next (void)
{
    // With three entries the limit is 3: two calls reach the second and third, and the third call
    // brings it to 0 and ends the walk.
    if (--steps_left_ <= 0 && current_ != nullptr) {
        (void)tbl_->Release(TableMgr::ValuePtr(current_));
        current_ = nullptr;
        return;
    }
    current_ = tbl_->GetNext(current_, &bucket_);
}

char *
TableIterator::Value (void) const
{
    return TableMgr::ValuePtr(current_);
}

int16_t
TableIterator::ValueLen (void) const
{
    return TableMgr::ValueBytes(current_);
}

// The printed count includes the reference this lookup holds: an entry nobody else uses shows 2.
void
TableMgr::DumpEntry (const char *key, int16_t key_len)
{
    ht_entry_t *e = KeyAcceptable(key, key_len) ? findEntry(key, key_len) : nullptr;
    if (e == nullptr) {
        printf("hash entry not found\n");
        return;
    }
    char *val = ValuePtr(e);
    printf("Keylen: %d, Vallen: %d, refcnt: %d\n", e->key_len(), e->val_len, RefCount(val));
    printf("key: ");
    print_bytes(e->key(), e->key_len());
    printf("\n");
    print_value(e, val, "");
    (void)Release(val);
}

void
TableMgr::DumpTable (void)
{
    printf("Table: %s, buckets: %d, flags: %x, tablets: %d, entries: %d, used buckets: %d\n",
           ht_->name, ht_->num_buckets, ht_->flags, ht_->num_tablets, ht_->num_entries,
           ht_->num_used_buckets);
    for (TableIterator it = Iterator(); !it.IsNil(); it.Next()) {
        ht_entry_t *e = it.Entry();
        char *val = it.Value();
        // Idx is computed anew from the key, so it is not necessarily the bucket the walk found
        // the entry in. The count includes the iterator's reference.
        printf("  Idx: %d, Keylen: %d, Vallen: %d, refcnt: %d\n",
               static_cast<int>(bucketIndex(e->key(), e->key_len())), e->key_len(), e->val_len,
               RefCount(val));
        printf("    key: ");
        print_bytes(e->key(), e->key_len());
        printf("\n");
        print_value(e, val, "    ");
    }
}

}    // namespace sdk::metrics
