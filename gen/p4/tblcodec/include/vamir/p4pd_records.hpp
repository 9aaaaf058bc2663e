// The software records of the pipeline's tables, as callers hand entries
// over and get them back: `<table>_swkey_t`, for TCAM tables
// `<table>_swkey_mask_t`, and `<table>_actiondata_t` (the action id, then
// the union `action_params` of the actions' records `<table>_<action>_t`);
// index tables have `<table>_index_key_t` instead of a key.
// All are generated from the table description. Records are packed and in
// the card's byte order (little-endian); fields wider than 32 bits are
// byte arrays, least significant byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "vamir/p4pd.hpp"

namespace p4tbl {

// The record type of a field of the given width in the chip: the smallest
// unsigned integer that holds it, above 32 bits a byte array.
template <unsigned Bits>
using sw_field_t = std::conditional_t<
    (Bits <= 8), uint8_t,
    std::conditional_t<(Bits <= 16), uint16_t,
                       std::conditional_t<(Bits <= 32), uint32_t, uint8_t[(Bits + 7) / 8]>>>;

constexpr uint16_t
sw_field_bytes (unsigned bits)
{
    return bits <= 8 ? 1 : bits <= 16 ? 2 : bits <= 32 ? 4 : static_cast<uint16_t>((bits + 7) / 8);
}

namespace detail {

// One tag per table and per action names their parts in the templates
// below, whichever rows describe them.
#define P4TBL_BEGIN(id, name, ...) struct name##_table_tag;
#define P4TBL_ACTION(table, id, action, ...) struct table##_##action##_tag;
#include "vamir/p4tbl_desc.def"

// The record of an action: without fields it still takes one byte; the
// actions with fields specialise it.
template <typename ActionTag>
struct __attribute__((packed)) action_record {};

#define P4FIELD(name, bits) ::p4tbl::sw_field_t<bits> name;
#define P4TBL_PARAMS(table, action, ...)                                                  \
    template <>                                                                           \
    struct __attribute__((packed)) action_record<table##_##action##_tag> {                \
        __VA_ARGS__                                                                       \
    };
#include "vamir/p4tbl_desc.def"
#undef P4FIELD

}    // namespace detail

}    // namespace p4tbl

#define P4TBL_ACTION(table, id, action, ...)                                              \
    using table##_##action##_t =                                                          \
        p4tbl::detail::action_record<p4tbl::detail::table##_##action##_tag>;
#include "vamir/p4tbl_desc.def"

#define P4TBL_BEGIN(id, name, ...)                                                        \
    struct __attribute__((packed)) name##_actiondata_t {                                  \
        uint8_t action_id;                                                                \
        union __attribute__((packed)) {
#define P4TBL_ACTION(table, id, action, ...) table##_##action##_t action;
#define P4TBL_END(table)                                                                  \
        } action_params;                                                                  \
    };
#include "vamir/p4tbl_desc.def"

#define P4KEY(name, bits, at) ::p4tbl::sw_field_t<bits> name;
#define P4KEY_SPLIT(name, bits, ...) P4KEY(name, bits, 0)
#define P4TBL_KEY(table, match, bits, ...)                                                \
    struct __attribute__((packed)) table##_swkey_t {                                      \
        __VA_ARGS__                                                                       \
    };
#include "vamir/p4tbl_desc.def"
#undef P4KEY

// The mask record of a TCAM key: the key's fields, each with "_mask".
#define P4KEY(name, bits, at) ::p4tbl::sw_field_t<bits> name##_mask;
#define P4TBL_MASK_RECORD_EXACT(table, ...)
#define P4TBL_MASK_RECORD_TERNARY(table, ...)                                             \
    struct __attribute__((packed)) table##_swkey_mask_t {                                 \
        __VA_ARGS__                                                                       \
    };
#define P4TBL_KEY(table, match, bits, ...) P4TBL_MASK_RECORD_##match(table, __VA_ARGS__)
#include "vamir/p4tbl_desc.def"
#undef P4KEY
#undef P4KEY_SPLIT
#undef P4TBL_MASK_RECORD_EXACT
#undef P4TBL_MASK_RECORD_TERNARY

// The index key record of an index table, from which its entries'
// hardware indexes are computed.
#define P4INDEX(name, bits, index_bits) ::p4tbl::sw_field_t<bits> name;
#define P4TBL_INDEX_KEY(table, ...)                                                       \
    struct __attribute__((packed)) table##_index_key_t {                                  \
        __VA_ARGS__                                                                       \
    };
#include "vamir/p4tbl_desc.def"
#undef P4INDEX

// Every action-data record has the size that the catalogue gives the
// table-map loader (the key records are checked with the layouts).
#define P4TBL_SW_SIZES(table, swkey, swdata)                                              \
    static_assert(sizeof(table##_actiondata_t) == (swdata), "action-data record of " #table);
#include "vamir/p4tbl_desc.def"
