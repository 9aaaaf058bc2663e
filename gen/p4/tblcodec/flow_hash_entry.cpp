#include "ftl/flow_hash_entry.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <initializer_list>
#include <cstdio>
#include <cstring>

#include "sdk/assert.hpp"

namespace {

using field_s = flow_hash_entry_t::field_s;
using E = flow_hash_entry_t;

// The key lies in two byte runs of the memory image: everything from the
// destination address up (spare down to dip), and the source address.
struct byte_run_s {
    uint32_t start;
    uint32_t len;
};
constexpr uint32_t KEY_HIGH_START = E::metadata_flow_key_dip.lsb() / 8;
constexpr byte_run_s KEY_RUNS[] = {
    {KEY_HIGH_START, E::ENTRY_BYTES - KEY_HIGH_START},
    {E::metadata_flow_key_sip.lsb() / 8, 16},
};
static_assert(E::metadata_flow_key_dip.lsb() % 8 == 0 && E::metadata_flow_key_sip.lsb() % 8 == 0);

// The image as pairs of 64-bit words (one SSE register each), and the
// masks of the words' key bits and of what clear_hints keeps: operations on
// the key are eight masked pairs.
constexpr uint32_t WORDS = E::ENTRY_BYTES / 8;
constexpr uint32_t PAIRS = WORDS / 2;
using word_masks = std::array<uint64_t, WORDS>;
typedef uint64_t pair_t __attribute__((vector_size(16)));

constexpr word_masks
bit_masks (std::initializer_list<field_s> fields, bool with_key)
{
    word_masks m{};
    auto set_bit = [&m](uint32_t bit) { m[bit / 64] |= uint64_t(1) << (bit % 64); };
    for (const byte_run_s &r : KEY_RUNS) {
        for (uint32_t bit = 8 * r.start; with_key && bit < 8 * (r.start + r.len); bit++) {
            set_bit(bit);
        }
    }
    for (const field_s &f : fields) {
        for (uint32_t bit = f.lsb(); bit < f.lsb() + f.width; bit++) {
            set_bit(bit);
        }
    }
    return m;
}

constexpr word_masks KEY_MASK = bit_masks({}, true);
constexpr word_masks KEPT_BY_CLEAR_HINTS = bit_masks({E::flow_idx, E::entry_valid}, true);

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
    const slot_fields_s &s = SLOTS[slot - 1];
    if (adjacent(s)) {
        uint64_t both = get(joined(s));
        hint = uint32_t(low_bits(uint32_t(both), s.hint.width));
        hash = uint32_t(both >> s.hint.width);
        return;
    }
    hint = uint32_t(get(s.hint));
    hash = uint32_t(get(s.hash));
}

void
flow_hash_entry_t::get_hint (uint32_t slot, uint32_t &hint)
{
    SDK_ASSERT(slot);
    hint = uint32_t(get(slot >= MORE_HINT_SLOT ? more_hints : SLOTS[slot - 1].hint));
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
    auto b16 = [this](field_s f) { return bytes(f); };
    const uint8_t *sp = b16(metadata_flow_key_spare);
    const uint8_t *dp = b16(metadata_flow_key_dip);
    const uint8_t *si = b16(metadata_flow_key_sip);
#define B16(p) p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], p[10], p[11], \
               p[12], p[13], p[14], p[15]
#define X16 "%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x:%02x"
    int ret = snprintf(
        buf, len,
        "key: metadata_flow_key_spare:" X16 ", metadata_flow_key_proto: %lu, "
        "metadata_flow_key_vlan: %lu, metadata_flow_key_vni: %lu, "
        "metadata_flow_key_outer_flow_id: %lu, metadata_flow_key_rsvd: %lu, "
        "metadata_flow_key_port_id: %lu, metadata_flow_key_ktype: %lu, "
        "metadata_flow_key_dmac: %lu, metadata_flow_key_smac: %lu, "
        "metadata_flow_key_dport: %lu, metadata_flow_key_sport: %lu, "
        "metadata_flow_key_dip:" X16 ", metadata_flow_key_sip:" X16,
        B16(sp), get(metadata_flow_key_proto), get(metadata_flow_key_vlan),
        get(metadata_flow_key_vni), get(metadata_flow_key_outer_flow_id),
        get(metadata_flow_key_rsvd), get(metadata_flow_key_port_id),
        get(metadata_flow_key_ktype), get(metadata_flow_key_dmac), get(metadata_flow_key_smac),
        get(metadata_flow_key_dport), get(metadata_flow_key_sport), B16(dp), B16(si));
#undef B16
#undef X16
    if (ret < 0 || uint32_t(ret) >= len) {
        return ret;
    }
    buf += ret;
    len -= ret;
    ret = snprintf(buf, len, ", ");
    if (ret < 0 || uint32_t(ret) >= len) {
        return ret;
    }
    buf += ret;
    len -= ret;
    return snprintf(
        buf, len,
        "data: flow_idx: %lu, hash1: %lu, hint1: %lu, hash2: %lu, hint2: %lu, hash3: %lu, "
        "hint3: %lu, hash4: %lu, hint4: %lu, hash5: %lu, hint5: %lu, hash6: %lu, hint6: %lu, "
        "hash7: %lu, hint7: %lu, hash8: %lu, hint8: %lu, more_hashes: %lu, more_hints: %lu, "
        "entry_valid: %lu",
        get(flow_idx), get(hash1), get(hint1), get(hash2), get(hint2), get(hash3), get(hint3),
        get(hash4), get(hint4), get(hash5), get(hint5), get(hash6), get(hint6), get(hash7),
        get(hint7), get(hash8), get(hint8), get(more_hashes), get(more_hints), get(entry_valid));
}
