// Where the fields of a flow table entry lie, drawn from the flow table's
// rows of the table description: each key field where its P4KEY places it,
// the action's fields back to back from the data start of P4TBL_ENTRY and
// split around the key as P4TBL_SPLIT says, and the key pad, the bits
// between the key's first part and the action data that no field holds.
// Both flow tables have the flow table's layout.
//
// flow_entry::fields has a member for each field, named as in its row.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "vamir/p4tbl_layout.hpp"

namespace flow_entry {

inline constexpr const p4tbl::layout_s &LAYOUT = p4tbl::layouts[P4TBL_ID_FLOW];
using table_tag = p4tbl::detail::flow_table_tag;
// The flow action, the one every entry carries.
using action_tag = p4tbl::detail::flow_flow_hash_tag;
inline constexpr uint8_t ACTION_ID = p4tbl::detail::action_id_of<action_tag>;
inline constexpr std::span<const p4tbl::field_s> ACTION_FIELDS =
    p4tbl::detail::action_fields<action_tag>;

// Bytes of an entry in memory: the bits written to the chip, rounded up to
// the power of two that an entry takes in card memory.
inline constexpr uint32_t ENTRY_BYTES = std::bit_ceil((LAYOUT.entry.bits + 7u) / 8u);

// A field by its place in the chip's image: first bit (the most
// significant of byte 0 is bit 0) and width.
struct field_s {
    uint16_t hw_start;
    uint16_t width;
    // The field's least significant bit in the memory image, which is the
    // chip's image byte-reversed.
    constexpr uint32_t lsb(void) const { return 8 * ENTRY_BYTES - hw_start - width; }
    constexpr uint32_t hw_end(void) const { return uint32_t(hw_start) + width; }
};

namespace detail {

// Where an action's field lies in its table's entry: the action's fields
// follow each other from the data start, and past the first part of a
// split from its second start. A name that is no field of the action, or
// a field cut by the split, stops the compilation here.
template <typename TableTag, typename ActionTag>
constexpr field_s
data_field (const char *name)
{
    const p4tbl::entry_s &entry = p4tbl::detail::entry_of<TableTag>;
    const p4tbl::split_s &split = p4tbl::detail::split_of<TableTag>;
    uint32_t at = 0;
    for (const p4tbl::field_s &f : p4tbl::detail::action_fields<ActionTag>) {
        if (p4tbl::detail::same_name(f.name, name)) {
            if (at < split.first_bits && at + f.bits > split.first_bits) {
                throw "a field across the split";
            }
            uint32_t start = split.first_bits && at >= split.first_bits
                                 ? split.second_start + at - split.first_bits
                                 : entry.data_start + at;
            return {uint16_t(start), f.bits};
        }
        at += f.bits;
    }
    throw "no such field";
}

// Every table's key and action rows make a struct of their fields; the
// flow entry takes the flow table's.
template <typename TableTag>
struct key_fields {};
template <typename ActionTag>
struct data_fields {};

// A key field in two pieces lies in no single run of the image: it has a
// member that cannot be used as a field.
struct split_key_field_s {};

#define P4KEY(name, bits, at) static constexpr field_s name{at, bits};
#define P4KEY_SPLIT(name, bits, high, low) static constexpr split_key_field_s name{};
#define P4TBL_KEY(table, match, bits, ...)                                                \
    template <>                                                                           \
    struct key_fields<p4tbl::detail::table##_table_tag> {                                 \
        __VA_ARGS__                                                                       \
    };
#define P4FIELD(name, bits)                                                               \
    static constexpr field_s name = data_field<table_tag, action_tag>(#name);
#define P4TBL_PARAMS(table, action, ...)                                                  \
    template <>                                                                           \
    struct data_fields<p4tbl::detail::table##_##action##_tag> {                           \
        using table_tag = p4tbl::detail::table##_table_tag;                               \
        using action_tag = p4tbl::detail::table##_##action##_tag;                         \
        __VA_ARGS__                                                                       \
    };
#include "vamir/p4tbl_desc.def"
#undef P4KEY
#undef P4KEY_SPLIT
#undef P4FIELD

}    // namespace detail

struct fields : detail::key_fields<table_tag>, detail::data_fields<action_tag> {};

// Every field by name, in record order, with its byte offset in the key
// or action-data record.
struct named_field_s {
    const char *name;
    field_s place;
    uint16_t record_offset;
};

inline constexpr auto KEY_FIELDS = [] {
    std::array<named_field_s, LAYOUT.key.fields.size()> out{};
    for (size_t i = 0; i < out.size(); i++) {
        const p4tbl::key_field_s &f = LAYOUT.key.fields[i];
        if (f.npieces != 1) {
            throw "a flow key field in two pieces";
        }
        out[i] = {f.name, {f.pieces[0].at, f.bits}, f.offset};
    }
    return out;
}();

inline constexpr auto DATA_FIELDS = [] {
    std::array<named_field_s, ACTION_FIELDS.size()> out{};
    for (size_t i = 0; i < out.size(); i++) {
        const p4tbl::field_s &f = ACTION_FIELDS[i];
        out[i] = {f.name, detail::data_field<table_tag, action_tag>(f.name), f.offset};
    }
    return out;
}();

// From the end of the key's first part up to the action data.
inline constexpr field_s KEY_PAD = [] {
    uint32_t start = 0;
    for (const named_field_s &f : KEY_FIELDS) {
        if (f.place.hw_start < LAYOUT.entry.data_start && f.place.hw_end() > start) {
            start = f.place.hw_end();
        }
    }
    return field_s{uint16_t(start), uint16_t(LAYOUT.entry.data_start - start)};
}();

// The memory image's bits that hold the key, by 64-bit word.
inline constexpr auto KEY_MASK = [] {
    std::array<uint64_t, ENTRY_BYTES / 8> m{};
    for (const named_field_s &f : KEY_FIELDS) {
        for (uint32_t bit = f.place.lsb(); bit < f.place.lsb() + f.place.width; bit++) {
            m[bit / 64] |= uint64_t(1) << (bit % 64);
        }
    }
    return m;
}();

namespace detail {

// The key fields, the key pad and the action data cover the entry from
// bit 0, each bit once, up to the bits written to the chip.
constexpr bool
fields_tile_the_entry (void)
{
    bool used[8 * ENTRY_BYTES] = {};
    uint32_t end = 0;
    auto take = [&](field_s f) {
        for (uint32_t bit = f.hw_start; bit < f.hw_end(); bit++) {
            if (bit >= 8 * ENTRY_BYTES || used[bit]) {
                return false;
            }
            used[bit] = true;
        }
        end = f.hw_end() > end ? f.hw_end() : end;
        return true;
    };
    bool ok = take(KEY_PAD);
    for (const named_field_s &f : KEY_FIELDS) {
        ok = ok && take(f.place);
    }
    for (const named_field_s &f : DATA_FIELDS) {
        ok = ok && take(f.place);
    }
    for (uint32_t bit = 0; bit < end; bit++) {
        ok = ok && used[bit];
    }
    return ok && p4tbl::round_up_16(end) == LAYOUT.entry.bits;
}

static_assert(fields_tile_the_entry(), "flow entry fields overlap, leave a gap or miss the width");
static_assert(ACTION_ID == LAYOUT.appdata.action_id, "the flow action is the application's");

// The hint table's entries are flow entries too.
constexpr bool
same_entry_layout (const p4tbl::layout_s &a, const p4tbl::layout_s &b)
{
    // Names, widths and record offsets; key fields at the same bits.
    auto same_fields = [](const auto &x, const auto &y, auto &&same_place) {
        if (x.size() != y.size()) {
            return false;
        }
        for (size_t i = 0; i < x.size(); i++) {
            if (!p4tbl::detail::same_name(x[i].name, y[i].name) || x[i].bits != y[i].bits ||
                x[i].offset != y[i].offset || !same_place(x[i], y[i])) {
                return false;
            }
        }
        return true;
    };
    auto same_at = [](const p4tbl::key_field_s &x, const p4tbl::key_field_s &y) {
        return x.npieces == 1 && y.npieces == 1 && x.pieces[0].at == y.pieces[0].at;
    };
    auto in_order = [](const p4tbl::field_s &, const p4tbl::field_s &) { return true; };
    return a.entry.bits == b.entry.bits && a.entry.data_start == b.entry.data_start &&
           a.split.first_bits == b.split.first_bits &&
           a.split.second_start == b.split.second_start &&
           same_fields(a.key.fields, b.key.fields, same_at) &&
           same_fields(a.actions[a.appdata.action_id], b.actions[b.appdata.action_id], in_order);
}

static_assert(same_entry_layout(LAYOUT, p4tbl::layouts[P4TBL_ID_FLOW_OHASH]),
              "both flow tables have one entry layout");

}    // namespace detail

}    // namespace flow_entry
