// One entry of the flow tables in memory (1,024 bits): reversing its bytes
// gives the chip's image. Fields are little-endian bit fields of the image,
// laid out by the flow table's rows of the table description and named as
// there (flow_entry::fields); the key, the flow index and the hint slots
// are reached through the operations the flow-table core uses.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "ftl/flow_hash_entry_layout.hpp"
#include "sdk/table/base_table_entry.hpp"

class flow_hash_entry_t : public sdk::table::base_table_entry_t, public flow_entry::fields {
public:
    static constexpr uint32_t ENTRY_BYTES = flow_entry::ENTRY_BYTES;
    static constexpr uint32_t HINT_SLOTS = 8;
    static constexpr uint32_t MORE_HINT_SLOT = HINT_SLOTS + 1;

    using field_s = flow_entry::field_s;
    static constexpr field_s key_pad = flow_entry::KEY_PAD;

    flow_hash_entry_t() = default;
    // An entry holding a memory image that the caller put together.
    explicit flow_hash_entry_t(const uint8_t (&image)[ENTRY_BYTES])
    {
        memcpy(image_, image, ENTRY_BYTES);
    }

    void copy_data(void *other) override;
    uint8_t get_entry_valid(void) override;
    void set_entry_valid(uint8_t valid) override;
    void build_key(void *other) override;
    void copy_key_data(void *other) override;
    void clear_data(void) override;
    void clear_key_data(void) override;
    bool compare_key(void *other) override;
    bool compare_data(void *other) override;
    bool compare_key_data(void *other) override;
    void set_hint_hash(uint32_t slot, uint32_t hint, uint32_t hash) override;
    void get_hint_hash(uint32_t slot, uint32_t &hint, uint32_t &hash) override;
    void get_hint(uint32_t slot, uint32_t &hint) override;
    uint32_t get_more_hint_slot(void) override { return MORE_HINT_SLOT; }
    bool is_hint_slot_valid(uint32_t slot) override
    {
        return slot >= 1 && slot <= MORE_HINT_SLOT;
    }
    uint32_t find_last_hint(void) override;
    int tostr(char *buf, uint32_t len) override;
    void clear(void) override;
    void clear_hints(void) override;
    uint32_t entry_size(void) override { return ENTRY_BYTES; }

    // A field of up to 64 bits; the 16-byte fields are byte arrays in
    // memory order at byte lsb() / 8. Such a field lies in a 16-byte window
    // of the image, a narrow one in an 8-byte window; fixed windows keep the
    // copies inline.
    uint64_t get(field_s f) const
    {
        if (whole_bytes(f)) {
            uint64_t v = 0;
            memcpy(&v, image_ + f.lsb() / 8, f.width / 8);
            return v;
        }
        if (f.width <= NARROW_BITS) {
            uint32_t start = window_start<8>(f.lsb()), shift = f.lsb() - 8 * start;
            uint64_t w;
            memcpy(&w, image_ + start, 8);
            return (w >> shift) & ((1ull << f.width) - 1);
        }
        uint32_t start = window_start<16>(f.lsb()), shift = f.lsb() - 8 * start;
        unsigned __int128 w;
        memcpy(&w, image_ + start, 16);
        return uint64_t(w >> shift) & (f.width >= 64 ? ~0ull : (1ull << f.width) - 1);
    }
    void set(field_s f, uint64_t value)
    {
        if (whole_bytes(f)) {
            memcpy(image_ + f.lsb() / 8, &value, f.width / 8);
            return;
        }
        if (f.width <= NARROW_BITS) {
            uint32_t start = window_start<8>(f.lsb()), shift = f.lsb() - 8 * start;
            uint64_t w;
            memcpy(&w, image_ + start, 8);
            uint64_t mask = ((1ull << f.width) - 1) << shift;
            w = (w & ~mask) | ((value << shift) & mask);
            memcpy(image_ + start, &w, 8);
            return;
        }
        uint32_t start = window_start<16>(f.lsb()), shift = f.lsb() - 8 * start;
        unsigned __int128 w;
        memcpy(&w, image_ + start, 16);
        unsigned __int128 mask = (((unsigned __int128)1 << f.width) - 1) << shift;
        w = (w & ~mask) | (((unsigned __int128)value << shift) & mask);
        memcpy(image_ + start, &w, 16);
    }
    uint8_t *bytes(field_s f) { return image_ + f.lsb() / 8; }

private:
    static_assert(std::endian::native == std::endian::little);
    // Fields of whole bytes are copied as such: a window read over the bytes
    // that the previous set just wrote would wait for that store.
    static constexpr bool whole_bytes(field_s f)
    {
        return f.lsb() % 8 == 0 && f.width % 8 == 0 && f.width <= 64;
    }
    // A field this narrow lies in the eight bytes from its first byte (or
    // the last eight bytes of the image), which one word holds.
    static constexpr uint32_t NARROW_BITS = 56;
    template <uint32_t WINDOW>
    static constexpr uint32_t window_start(uint32_t lsb)
    {
        return lsb / 8 < ENTRY_BYTES - WINDOW ? lsb / 8 : ENTRY_BYTES - WINDOW;
    }

    uint8_t image_[ENTRY_BYTES] = {};
};
