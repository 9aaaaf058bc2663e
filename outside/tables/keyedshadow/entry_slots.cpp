/*
 * Keeps table entries as fixed-stride byte records, with a bitmap of used slots and, when asked, a
 * linear-probing hash from key to slot. Filling a slot and indexing it are separate steps: the
 * caller fills, then indexes, and on removal unindexes with the same hash and clears. The hash's
 * low bits pick the home bucket, and its high half is a tag that spares key compares.
 */
#include "sdk/table/entry_slots.hpp"

#include <bit>

namespace sdk::table {

entry_slots::entry_slots(uint32_t nslots, uint32_t key_len, uint32_t mask_len,
                         uint32_t data_len, bool indexed) :
    nslots_(nslots), key_len_(key_len), mask_len_(mask_len), data_len_(data_len),
    stride_(key_len + mask_len + data_len),
    slots_(new uint8_t[uint64_t(nslots) * stride_]()),
    used_(new uint64_t[(nslots + 63) / 64]())
{
    if (indexed) {
        // At most half full, so that probe runs stay short.
        uint32_t nbuckets = std::bit_ceil(2 * nslots | 1u);
        // A power of two, so that the mask wraps probes: 3 slots give bit_ceil(7) = 8 buckets.
        bucket_mask_ = nbuckets - 1;
        buckets_.reset(new bucket_s[nbuckets]);
        for (uint32_t i = 0; i < nbuckets; i++) {
            buckets_[i] = {0, NONE};
        }
    }
}

void
entry_slots::fill (uint32_t slot, const void *key, const void *mask, const void *data)
{
    if (!used(slot)) {
        in_use_++;
        used_[slot / 64] |= uint64_t(1) << (slot % 64);
    }
    memcpy(this->key(slot), key, key_len_);
    if (mask) {
        memcpy(this->mask(slot), mask, mask_len_);
    } else {
        memset(this->mask(slot), 0xFF, mask_len_);
    }
    memcpy(this->data(slot), data, data_len_);
}

void
entry_slots::clear (uint32_t slot)
{
    if (used(slot)) {
        in_use_--;
        used_[slot / 64] &= ~(uint64_t(1) << (slot % 64));
    }
    memset(entry(slot), 0, stride_);
}

uint32_t
entry_slots::lowest_free (void) const
{
    for (uint32_t w = 0; w < (nslots_ + 63) / 64; w++) {
        if (~used_[w]) {
            uint32_t slot = w * 64 + std::countr_one(used_[w]);
            // Bits past the last slot stay clear, so a full 3-slot store yields 3 here, which must
            // become NONE.
            return slot < nslots_ ? slot : NONE;
        }
    }
    return NONE;
}

uint32_t
entry_slots::find (const void *key, uint64_t hash) const
{
    uint32_t tag = uint32_t(hash >> 32);
    // Ends because an empty bucket remains as long as each slot is indexed at most once.
    for (uint32_t b = home(hash);; b = (b + 1) & bucket_mask_) {
        const bucket_s &bk = buckets_[b];
        if (bk.slot == NONE) {
            return NONE;
        }
        if (bk.tag == tag && key_equal(bk.slot, key)) {
            return bk.slot;
        }
    }
}

void
entry_slots::index (uint32_t slot, uint64_t hash)
{
    uint32_t b = home(hash);
    while (buckets_[b].slot != NONE) {
        b = (b + 1) & bucket_mask_;
    }
    buckets_[b] = {uint32_t(hash >> 32), slot};
}

// Linear probing without tombstones: after emptying a bucket, later members
// of its run move back into the hole when their home allows it.
void
entry_slots::unindex (uint32_t slot, uint64_t hash)
{
    uint32_t hole = home(hash);
    // The slot must be indexed under this hash, as only its own bucket ends the search.
    while (buckets_[hole].slot != slot) {
        hole = (hole + 1) & bucket_mask_;
    }
    for (uint32_t b = (hole + 1) & bucket_mask_; buckets_[b].slot != NONE;
         b = (b + 1) & bucket_mask_) {
        uint64_t h = key_hash(key(buckets_[b].slot), key_len_);
        // Movable when its home is not inside (hole, b].
        if (((b - home(h)) & bucket_mask_) >= ((b - hole) & bucket_mask_)) {
            // With mask 7, hole 2 and b 4, home 1 gives 3 >= 2 and moves; home 3 gives 1 and
            // stays.
            buckets_[hole] = buckets_[b];
            hole = b;
        }
    }
    buckets_[hole] = {0, NONE};
}

}    // namespace sdk::table
