#include "ftl/flow_hash_entry.hpp"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>

#include "sdk/assert.hpp"

namespace {

using field_s = flow_hash_entry_t::field_s;
using E = flow_hash_entry_t;

// The action data: the flow index, a hash and a hint for each slot, the
// more slot's two, and the valid bit.
static_assert(flow_entry::DATA_FIELDS.size() == 2 * E::MORE_HINT_SLOT + 2);

// The image as pairs of 64-bit words (one SSE register each), and the
// masks of the words' key bits and of what clear_hints keeps: operations on
// the key are eight masked pairs.
constexpr uint32_t WORDS = E::ENTRY_BYTES / 8;
constexpr uint32_t PAIRS = WORDS / 2;
using word_masks = std::array<uint64_t, WORDS>;
typedef uint64_t pair_t __attribute__((vector_size(16)));

constexpr word_masks KEY_MASK = flow_entry::KEY_MASK;

// The key's bits and those of the fields.
constexpr word_masks
key_and (std::initializer_list<field_s> fields)
{
    word_masks m = KEY_MASK;
    for (const field_s &f : fields) {
        for (uint32_t bit = f.lsb(); bit < f.lsb() + f.width; bit++) {
            m[bit / 64] |= uint64_t(1) << (bit % 64);
        }
    }
    return m;
}

constexpr word_masks KEPT_BY_CLEAR_HINTS = key_and({E::flow_idx, E::entry_valid});

pair_t
pair_of (const word_masks &m, uint32_t p)
{
    return pair_t{m[2 * p], m[2 * p + 1]};
}

pair_t
pair_at (const uint8_t *img, uint32_t p)
{
    pair_t v;
    memcpy(&v, img + 16 * p, sizeof(v));
    return v;
}

void
put_pair (uint8_t *img, uint32_t p, pair_t v)
{
    memcpy(img + 16 * p, &v, sizeof(v));
}

struct slot_fields_s {
    field_s hint;
    field_s hash;
};
constexpr slot_fields_s SLOTS[E::HINT_SLOTS] = {
    {E::hint1, E::hash1}, {E::hint2, E::hash2}, {E::hint3, E::hash3}, {E::hint4, E::hash4},
    {E::hint5, E::hash5}, {E::hint6, E::hash6}, {E::hint7, E::hash7}, {E::hint8, E::hash8},
};

// A slot whose hash lies just before its hint in the chip's image is set
// and read as one field, the hash above the hint.
constexpr bool
adjacent (const slot_fields_s &s)
{
    return s.hash.hw_start + s.hash.width == s.hint.hw_start;
}

constexpr field_s
joined (const slot_fields_s &s)
{
    return {s.hash.hw_start, uint16_t(s.hash.width + s.hint.width)};
}

constexpr uint64_t
low_bits (uint32_t value, uint32_t width)
{
    return value & ((uint64_t(1) << width) - 1);
}

// One slot's hint and hash read with the slot's fields known when compiled,
// which folds the field reads to a load and shifts; by slot number through
// a table of these. The core reads every slot of an entry it walks.
using slot_reader_t = void (*)(const flow_hash_entry_t &, uint32_t &, uint32_t &);

template <size_t N>
void
read_slot (const flow_hash_entry_t &e, uint32_t &hint, uint32_t &hash)
{
    constexpr slot_fields_s s = SLOTS[N];
    if constexpr (adjacent(s)) {
        uint64_t both = e.get(joined(s));
        hint = uint32_t(low_bits(uint32_t(both), s.hint.width));
        hash = uint32_t(both >> s.hint.width);
    } else {
        hint = uint32_t(e.get(s.hint));
        hash = uint32_t(e.get(s.hash));
    }
}

template <size_t... N>
constexpr std::array<slot_reader_t, sizeof...(N)>
slot_readers (std::index_sequence<N...>)
{
    return {&read_slot<N>...};
}

constexpr auto SLOT_READERS = slot_readers(std::make_index_sequence<E::HINT_SLOTS>());

// "name: value" for each field, "name:xx:...:xx" in memory order for a
// field wider than 64 bits, joined by ", ".
std::string
fields_text (flow_hash_entry_t &e, std::span<const flow_entry::named_field_s> fields)
{
    std::string text;
    char value[24];
    for (const flow_entry::named_field_s &f : fields) {
        text += text.empty() ? "" : ", ";
        text += f.name;
        if (f.place.width > 64) {
            const uint8_t *b = e.bytes(f.place);
            for (uint32_t i = 0; i < (f.place.width + 7u) / 8; i++) {
                snprintf(value, sizeof(value), ":%02x", b[i]);
                text += value;
            }
        } else {
            snprintf(value, sizeof(value), ": %" PRIu64, e.get(f.place));
            text += value;
        }
    }
    return text;
}

flow_hash_entry_t *
other_entry (void *other)
{
    return static_cast<flow_hash_entry_t *>(other);
}

}    // namespace

void
flow_hash_entry_t::copy_data (void *other)
{
    set(flow_idx, other_entry(other)->get(flow_idx));
}

uint8_t
flow_hash_entry_t::get_entry_valid (void)
{
    return uint8_t(get(entry_valid));
}

void
flow_hash_entry_t::set_entry_valid (uint8_t valid)
{
    set(entry_valid, valid & 1);
    sw_valid_ = valid & 1;
}

// The key of other and zero in every other bit.
void
flow_hash_entry_t::build_key (void *other)
{
    const uint8_t *src = other_entry(other)->image_;
    for (uint32_t p = 0; p < PAIRS; p++) {
        put_pair(image_, p, pair_at(src, p) & pair_of(KEY_MASK, p));
    }
    sw_valid_ = 0;
}

void
flow_hash_entry_t::copy_key_data (void *other)
{
    const uint8_t *src = other_entry(other)->image_;
    for (uint32_t p = 0; p < PAIRS; p++) {
        pair_t m = pair_of(KEY_MASK, p);
        put_pair(image_, p, (pair_at(image_, p) & ~m) | (pair_at(src, p) & m));
    }
    copy_data(other);
}

void
flow_hash_entry_t::clear_data (void)
{
    set(flow_idx, 0);
}

void
flow_hash_entry_t::clear_key_data (void)
{
    for (uint32_t p = 0; p < PAIRS; p++) {
        put_pair(image_, p, pair_at(image_, p) & ~pair_of(KEY_MASK, p));
    }
    clear_data();
}

bool
flow_hash_entry_t::compare_key (void *other)
{
    const uint8_t *src = other_entry(other)->image_;
    pair_t diff = {};
    for (uint32_t p = 0; p < PAIRS; p++) {
        diff |= (pair_at(image_, p) ^ pair_at(src, p)) & pair_of(KEY_MASK, p);
    }
    return (diff[0] | diff[1]) == 0;
}

bool
flow_hash_entry_t::compare_data (void *other)
{
    return get(flow_idx) == other_entry(other)->get(flow_idx);
}

bool
flow_hash_entry_t::compare_key_data (void *other)
{
    return compare_key(other) && compare_data(other);
}

void
flow_hash_entry_t::set_hint_hash (uint32_t slot, uint32_t hint, uint32_t hash)
{
    SDK_ASSERT(slot);
    if (slot >= MORE_HINT_SLOT) {
        set(more_hints, hint);
        set(more_hashes, 1);
        return;
    }
    const slot_fields_s &s = SLOTS[slot - 1];
    if (adjacent(s)) {
        set(joined(s), low_bits(hash, s.hash.width) << s.hint.width | low_bits(hint, s.hint.width));
        return;
    }
    set(s.hint, hint);
    set(s.hash, hash);
}

void
flow_hash_entry_t::get_hint_hash (uint32_t slot, uint32_t &hint, uint32_t &hash)
{
    SDK_ASSERT(slot);
    if (slot >= MORE_HINT_SLOT) {
        hint = uint32_t(get(more_hints));
        hash = uint32_t(get(more_hashes));
        return;
    }
    SLOT_READERS[slot - 1](*this, hint, hash);
}

void
flow_hash_entry_t::get_hint (uint32_t slot, uint32_t &hint)
{
    uint32_t hash = 0;
    flow_hash_entry_t::get_hint_hash(slot, hint, hash);
}

uint32_t
flow_hash_entry_t::find_last_hint (void)
{
    if (get(more_hints) && get(more_hashes) == 1) {
        return MORE_HINT_SLOT;
    }
    for (uint32_t slot = HINT_SLOTS; slot >= 1; slot--) {
        if (get(SLOTS[slot - 1].hint)) {
            return slot;
        }
    }
    return 0;
}

void
flow_hash_entry_t::clear (void)
{
    memset(image_, 0, sizeof(image_));
    sw_valid_ = 0;
}

// Everything but the key, the flow index and the valid bit.
void
flow_hash_entry_t::clear_hints (void)
{
    for (uint32_t p = 0; p < PAIRS; p++) {
        put_pair(image_, p, pair_at(image_, p) & pair_of(KEPT_BY_CLEAR_HINTS, p));
    }
}

int
flow_hash_entry_t::tostr (char *buf, uint32_t len)
{
    // The key piece, the separator and the data piece: the length of the
    // first that does not fit, else of the data piece.
    const std::string pieces[] = {"key: " + fields_text(*this, flow_entry::KEY_FIELDS), ", ",
                                  "data: " + fields_text(*this, flow_entry::DATA_FIELDS)};
    int ret = 0;
    for (const std::string &piece : pieces) {
        ret = snprintf(buf, len, "%s", piece.c_str());
        if (ret < 0 || uint32_t(ret) >= len) {
            return ret;
        }
        buf += ret;
        len -= ret;
    }
    return ret;
}
