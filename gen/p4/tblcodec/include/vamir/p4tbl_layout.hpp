// The hardware layouts of the pipeline's tables as constant data, drawn
// from the table description: where each record field sits in the chip's
// entry images, the entry lengths, where action data begins, the TCAM
// widths, how an index table's hardware index is made, and which action
// fields generic callers reach by number. The codecs work from these
// tables.
//
// Entry images count bits from the most significant bit of byte 0; a field
// lies most significant bit first. Packed action data is the fields of one
// action in record order, back to back, from bit 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "vamir/p4pd_records.hpp"
#include "vamir/p4tbl_desc.hpp"

namespace p4tbl {

// A record field: its width in the chip and its byte offset in the record
// (action fields: in the action-data record, whose byte 0 is the action id).
struct field_s {
    const char *name;
    uint16_t bits;
    uint16_t offset;
};

// Value bits hi..lo of a key field, placed at key-image bit at.
struct key_piece_s {
    uint16_t hi;
    uint16_t lo;
    uint16_t at;
};

struct key_field_s {
    const char *name;
    uint16_t bits;
    uint16_t offset;                // in the key record (and the mask record)
    std::array<key_piece_s, 2> pieces;
    uint8_t npieces;
};

struct key_s {
    uint16_t bits = 0;              // key-image width; 0 for an index table
    bool ternary = false;           // TCAM key with a mask record
    std::span<const key_field_s> fields = {};
};

struct entry_s {
    uint16_t bits = 0;              // rounded length written to the chip
    uint16_t data_start = 0;        // entry bit of the first action-data bit
    bool described = false;
};

// Action data in two parts around the key (the flow tables).
struct split_s {
    uint16_t first_bits = 0;        // 0: one part
    uint16_t second_start = 0;
};

struct tcam_s {
    uint16_t bits = 0;              // TCAM row width; 0 for other tables
    uint32_t data_index_offset = 0;
};

// A part of an index table's hardware index: the low index_bits bits of a
// field of the index key record.
struct index_part_s {
    const char *name;
    uint16_t bits;
    uint16_t offset;
    uint8_t index_bits;
};

// The fields of one action that generic callers reach by number.
struct appdata_s {
    bool described = false;
    uint8_t action_id = 0;
    field_s appdata = {};
    std::span<const field_s> hwfields = {};    // by field number
};

struct layout_s {
    entry_s entry;
    split_s split;
    key_s key;
    tcam_s tcam;
    // By action id: the fields of the action, none for an action without.
    std::span<const std::span<const field_s>> actions;
    // Most significant part first; none for a table without index key.
    std::span<const index_part_s> index_key;
    appdata_s appdata;
};

namespace detail {

// Byte offsets follow from the record order and the widths (action fields
// begin behind the action id).
template <typename Field, size_t N>
constexpr std::array<Field, N>
laid_out (std::array<Field, N> fields, uint16_t first_offset = 0)
{
    for (Field &f : fields) {
        f.offset = first_offset;
        first_offset = static_cast<uint16_t>(first_offset + sw_field_bytes(f.bits));
    }
    return fields;
}

constexpr bool
same_name (const char *a, const char *b)
{
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// A name that is not a field stops the compilation here.
template <size_t N>
constexpr field_s
field_named (const std::array<field_s, N> &fields, const char *name)
{
    for (const field_s &f : fields) {
        if (same_name(f.name, name)) {
            return f;
        }
    }
    throw "no such field";
}

// The fields but the application's, first_hwfield first.
template <size_t N>
constexpr std::array<field_s, N - 1>
hwfields_of (const std::array<field_s, N> &fields, const char *appdata, const char *first)
{
    std::array<field_s, N - 1> out{};
    size_t n = 0;
    out[n++] = field_named(fields, first);
    for (const field_s &f : fields) {
        if (!same_name(f.name, appdata) && !same_name(f.name, first)) {
            out[n++] = f;
        }
    }
    field_named(fields, appdata);
    return out;
}

template <typename ActionTag>
inline constexpr uint8_t action_id_of = 0;
template <typename ActionTag>
inline constexpr std::span<const field_s> action_fields{};
template <typename TableTag>
inline constexpr key_s key_of{};
template <typename TableTag>
inline constexpr entry_s entry_of{};
template <typename TableTag>
inline constexpr split_s split_of{};
template <typename TableTag>
inline constexpr tcam_s tcam_of{};
template <typename TableTag>
inline constexpr std::span<const index_part_s> index_key_of{};
template <typename TableTag>
inline constexpr appdata_s appdata_of{};

#define P4TBL_ACTION(table, id, action, ...)                                              \
    template <>                                                                           \
    inline constexpr uint8_t action_id_of<table##_##action##_tag> = id;
#include "vamir/p4tbl_desc.def"

#define P4FIELD(name, bits) field_s{#name, bits, 0},
#define P4TBL_PARAMS(table, action, ...)                                                  \
    inline constexpr auto table##_##action##_fields =                                     \
        laid_out(std::to_array<field_s>({__VA_ARGS__}), 1);                               \
    template <>                                                                           \
    inline constexpr std::span<const field_s> action_fields<table##_##action##_tag>{      \
        table##_##action##_fields};                                                       \
    static_assert(sizeof(table##_##action##_t) ==                                         \
                      table##_##action##_fields.back().offset - 1u +                      \
                          sw_field_bytes(table##_##action##_fields.back().bits),          \
                  "record of " #table "." #action);
#include "vamir/p4tbl_desc.def"
#undef P4FIELD

#define P4BITS(hi, lo, at) key_piece_s{hi, lo, at}
#define P4KEY(name, bits, at) key_field_s{#name, bits, 0, {P4BITS(bits - 1, 0, at)}, 1},
#define P4KEY_SPLIT(name, bits, high, low) key_field_s{#name, bits, 0, {high, low}, 2},
#define P4TBL_MATCH_EXACT false
#define P4TBL_MATCH_TERNARY true
#define P4TBL_KEY(table, match, width, ...)                                               \
    inline constexpr auto table##_key_fields =                                            \
        laid_out(std::to_array<key_field_s>({__VA_ARGS__}));                              \
    template <>                                                                           \
    inline constexpr key_s key_of<table##_table_tag>{width, P4TBL_MATCH_##match,          \
                                                     table##_key_fields};                 \
    static_assert(sizeof(table##_swkey_t) ==                                              \
                      table##_key_fields.back().offset +                                  \
                          sw_field_bytes(table##_key_fields.back().bits),                 \
                  "key record of " #table);
#define P4TBL_ENTRY(table, bits, data_start)                                              \
    template <>                                                                           \
    inline constexpr entry_s entry_of<table##_table_tag>{bits, data_start, true};
#define P4TBL_SPLIT(table, first_bits, second_start)                                      \
    template <>                                                                           \
    inline constexpr split_s split_of<table##_table_tag>{first_bits, second_start};
#define P4TBL_TCAM(table, bits, data_index_offset)                                        \
    template <>                                                                           \
    inline constexpr tcam_s tcam_of<table##_table_tag>{bits, data_index_offset};
#define P4INDEX(name, bits, index_bits) index_part_s{#name, bits, 0, index_bits},
#define P4TBL_INDEX_KEY(table, ...)                                                       \
    inline constexpr auto table##_index_parts =                                           \
        laid_out(std::to_array<index_part_s>({__VA_ARGS__}));                             \
    template <>                                                                           \
    inline constexpr std::span<const index_part_s> index_key_of<table##_table_tag>{       \
        table##_index_parts};                                                             \
    static_assert(sizeof(table##_index_key_t) ==                                          \
                      table##_index_parts.back().offset +                                 \
                          sw_field_bytes(table##_index_parts.back().bits),                \
                  "index key record of " #table);
#define P4TBL_APPDATA(table, action, appdata, first_hwfield)                              \
    inline constexpr auto table##_hwfields =                                              \
        hwfields_of(table##_##action##_fields, #appdata, #first_hwfield);                 \
    template <>                                                                           \
    inline constexpr appdata_s appdata_of<table##_table_tag>{                             \
        true, action_id_of<table##_##action##_tag>,                                       \
        field_named(table##_##action##_fields, #appdata), table##_hwfields};
#include "vamir/p4tbl_desc.def"
#undef P4BITS
#undef P4INDEX
#undef P4KEY
#undef P4KEY_SPLIT
#undef P4TBL_MATCH_EXACT
#undef P4TBL_MATCH_TERNARY

#define P4TBL_BEGIN(id, name, ...)                                                        \
    inline constexpr std::span<const field_s> name##_action_fields[] = {
#define P4TBL_ACTION(table, id, action, ...) action_fields<table##_##action##_tag>,
#define P4TBL_END(table) };
#include "vamir/p4tbl_desc.def"

}    // namespace detail

// Indexed by table id; entry 0 is no table.
inline constexpr layout_s layouts[] = {
    {},
#define P4TBL_BEGIN(id, name, ...)                                                        \
    {detail::entry_of<detail::name##_table_tag>, detail::split_of<detail::name##_table_tag>, \
     detail::key_of<detail::name##_table_tag>, detail::tcam_of<detail::name##_table_tag>,   \
     detail::name##_action_fields, detail::index_key_of<detail::name##_table_tag>,          \
     detail::appdata_of<detail::name##_table_tag>},
#include "vamir/p4tbl_desc.def"
};

static_assert(std::size(layouts) == std::size(tables), "one layout per table");

// The packed width of one action's fields.
constexpr uint32_t
packed_bits (std::span<const field_s> fields)
{
    uint32_t bits = 0;
    for (const field_s &f : fields) {
        bits += f.bits;
    }
    return bits;
}

constexpr uint32_t
round_up_16 (uint32_t bits)
{
    return (bits + 15) & ~15u;
}

}    // namespace p4tbl
