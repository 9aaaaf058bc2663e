// The chip's LIF queue-state map: per LIF, eight 32-bit registers at
// LIF_QSTATE_MAP_BASE + lif * 32 that tell the doorbells, the engines and
// the tools where the LIF's queue states lie. Bit 0 valid, bits 1-25 the
// base in 4 KiB units, then per queue type t an entries code (5 bits at
// 26 + 8t: 2^code queues) and a size code (3 bits at 31 + 8t: states of
// 32 << code bytes; 0 ends the list). The types lie back to back from the
// base, in type order; a type after the first unused one cannot be
// described.
#pragma once

#include <cstdint>

namespace sdk::asic {

constexpr uint64_t LIF_QSTATE_MAP_BASE = 0x11810000ull;
constexpr uint32_t LIF_QSTATE_MAP_ENTRY_SIZE = 32;
constexpr uint32_t LIF_QSTATE_MAP_WORDS = 8;
constexpr uint32_t LIF_QSTATE_MAP_LIFS = 2048;
constexpr uint32_t LIF_QSTATE_MAP_TYPES = 8;
constexpr uint64_t LIF_QSTATE_MAP_BASE_UNIT = 4096;
constexpr uint64_t LIF_QSTATE_MAP_BASE_MAX = (1ull << 25) - 1;    // in 4 KiB units

constexpr uint64_t
lif_qstate_map_addr (uint32_t lif)
{
    return LIF_QSTATE_MAP_BASE + uint64_t(lif & 0xFFFF) * LIF_QSTATE_MAP_ENTRY_SIZE;
}

// One queue type of a LIF as the map describes it; size 0: not used.
struct lif_qinfo_s {
    uint64_t base;     // card address of queue 0's state
    uint32_t size;     // bytes of one state
    uint32_t count;    // queues
};

// What one map entry says; valid false leaves the types zero.
struct lif_qstate_map_s {
    bool valid;
    uint64_t base;
    lif_qinfo_s type[LIF_QSTATE_MAP_TYPES];
};

namespace detail {

constexpr uint32_t
map_bits (const uint32_t (&w)[LIF_QSTATE_MAP_WORDS], uint32_t lsb, uint32_t width)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < width; i++) {
        const uint32_t bit = lsb + i;
        v |= ((w[bit / 32] >> (bit % 32)) & 1u) << i;
    }
    return v;
}

constexpr void
map_set (uint32_t (&w)[LIF_QSTATE_MAP_WORDS], uint32_t lsb, uint32_t width, uint32_t v)
{
    for (uint32_t i = 0; i < width; i++) {
        const uint32_t bit = lsb + i;
        const uint32_t m = 1u << (bit % 32);
        w[bit / 32] = ((v >> i) & 1u) ? (w[bit / 32] | m) : (w[bit / 32] & ~m);
    }
}

}    // namespace detail

constexpr uint32_t LIF_QSTATE_MAP_ENTRIES_LSB = 26;
constexpr uint32_t LIF_QSTATE_MAP_SIZE_LSB = 31;
constexpr uint32_t LIF_QSTATE_MAP_TYPE_BITS = 8;

// The entry's words for a LIF whose states start at base (4 KiB aligned)
// with, per type in order, entries[t] (log2 of the queues) and size[t]
// (the size code, 0 for the first unused type). False when base is not
// aligned or out of range or a code does not fit its field.
constexpr bool
lif_qstate_map_encode (uint64_t base, const uint8_t (&entries)[LIF_QSTATE_MAP_TYPES],
                       const uint8_t (&size)[LIF_QSTATE_MAP_TYPES],
                       uint32_t (&w)[LIF_QSTATE_MAP_WORDS])
{
    if (base % LIF_QSTATE_MAP_BASE_UNIT || base / LIF_QSTATE_MAP_BASE_UNIT > LIF_QSTATE_MAP_BASE_MAX) {
        return false;
    }
    for (uint32_t &word : w) {
        word = 0;
    }
    detail::map_set(w, 0, 1, 1);
    detail::map_set(w, 1, 25, uint32_t(base / LIF_QSTATE_MAP_BASE_UNIT));
    bool ended = false;
    for (uint32_t t = 0; t < LIF_QSTATE_MAP_TYPES; t++) {
        ended = ended || size[t] == 0;
        if (ended) {
            continue;
        }
        if (entries[t] > 31 || size[t] > 7) {
            return false;
        }
        detail::map_set(w, LIF_QSTATE_MAP_ENTRIES_LSB + LIF_QSTATE_MAP_TYPE_BITS * t, 5, entries[t]);
        detail::map_set(w, LIF_QSTATE_MAP_SIZE_LSB + LIF_QSTATE_MAP_TYPE_BITS * t, 3, size[t]);
    }
    return true;
}

// Decodes an entry: the types back to back from the base, up to the first
// size code 0.
constexpr lif_qstate_map_s
lif_qstate_map_decode (const uint32_t (&w)[LIF_QSTATE_MAP_WORDS])
{
    lif_qstate_map_s m{};
    m.valid = detail::map_bits(w, 0, 1) != 0;
    if (!m.valid) {
        return m;
    }
    m.base = uint64_t(detail::map_bits(w, 1, 25)) * LIF_QSTATE_MAP_BASE_UNIT;
    uint64_t at = m.base;
    for (uint32_t t = 0; t < LIF_QSTATE_MAP_TYPES; t++) {
        const uint32_t code = detail::map_bits(w, LIF_QSTATE_MAP_SIZE_LSB + LIF_QSTATE_MAP_TYPE_BITS * t, 3);
        if (code == 0) {
            break;
        }
        const uint32_t entries =
            detail::map_bits(w, LIF_QSTATE_MAP_ENTRIES_LSB + LIF_QSTATE_MAP_TYPE_BITS * t, 5);
        m.type[t] = {at, 32u << code, 1u << entries};
        at += uint64_t(m.type[t].size) * m.type[t].count;
    }
    return m;
}

}    // namespace sdk::asic
