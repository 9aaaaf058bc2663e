// Fixed arrays of table entries (key, key mask, data record) with a
// free-slot bitmap and an open-addressed index from key to slot: the
// software shadow of the hash and TCAM engines. Everything is allocated when
// the table is built; an operation allocates nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

namespace sdk::table {

// A 64-bit hash of a key's bytes, eight at a time.
inline uint64_t
key_hash (const void *key, uint32_t len)
{
    constexpr uint64_t MUL = 0x9E3779B97F4A7C15ull;
    const auto *p = static_cast<const uint8_t *>(key);
    uint64_t h = len * MUL;
    for (; len >= 8; p += 8, len -= 8) {
        uint64_t w;
        memcpy(&w, p, 8);
        h = (h ^ w) * MUL;
        h ^= h >> 29;
    }
    if (len) {
        uint64_t w = 0;
        memcpy(&w, p, len);
        h = (h ^ w) * MUL;
    }
    h ^= h >> 32;
    h *= MUL;
    return h ^ (h >> 29);
}

// No call takes a lock: fill, clear, index and unindex must not overlap any
// other call on the store; the const calls only read it.
class entry_slots {
public:
    static constexpr uint32_t NONE = UINT32_MAX;

    // Keys of key_len bytes, masks of mask_len (0: no masks), data records
    // of data_len; indexed: keep the key index (find, index, unindex).
    entry_slots(uint32_t nslots, uint32_t key_len, uint32_t mask_len, uint32_t data_len,
                bool indexed);

    uint32_t size(void) const { return nslots_; }
    uint32_t in_use(void) const { return in_use_; }
    uint32_t key_len(void) const { return key_len_; }
    uint32_t data_len(void) const { return data_len_; }

    uint8_t *key(uint32_t slot) { return entry(slot); }
    uint8_t *mask(uint32_t slot) { return entry(slot) + key_len_; }
    uint8_t *data(uint32_t slot) { return entry(slot) + key_len_ + mask_len_; }
    const uint8_t *key(uint32_t slot) const { return entry(slot); }
    const uint8_t *mask(uint32_t slot) const { return entry(slot) + key_len_; }
    const uint8_t *data(uint32_t slot) const { return entry(slot) + key_len_ + mask_len_; }
    bool used(uint32_t slot) const { return (used_[slot / 64] >> (slot % 64)) & 1; }
    bool key_equal(uint32_t slot, const void *key) const
    {
        return memcmp(entry(slot), key, key_len_) == 0;
    }

    // Marks a slot used with the given contents (null mask: all ones).
    void fill(uint32_t slot, const void *key, const void *mask, const void *data);
    void clear(uint32_t slot);
    // The lowest free slot, or NONE when every slot is used.
    uint32_t lowest_free(void) const;

    // Key index of an indexed store; hash is key_hash() of the key.
    uint32_t find(const void *key, uint64_t hash) const;
    void index(uint32_t slot, uint64_t hash);
    void unindex(uint32_t slot, uint64_t hash);

private:
    struct bucket_s {
        uint32_t tag;     // high half of the key's hash
        uint32_t slot;    // NONE: empty
    };

    uint8_t *entry(uint32_t slot) const { return slots_.get() + uint64_t(slot) * stride_; }
    uint32_t home(uint64_t hash) const { return uint32_t(hash) & bucket_mask_; }

    uint32_t nslots_;
    uint32_t key_len_;
    uint32_t mask_len_;
    uint32_t data_len_;
    uint32_t stride_;
    uint32_t in_use_ = 0;
    std::unique_ptr<uint8_t[]> slots_;
    std::unique_ptr<uint64_t[]> used_;
    uint32_t bucket_mask_ = 0;
    std::unique_ptr<bucket_s[]> buckets_;
};

}    // namespace sdk::table
