/*
 * Turns the data bytes of a replication entry into readable text: the bytes become one 64-bit
 * word, the field constants cut the word up, and the formatter prints each field.
 */
#include "api/impl/repl_entry.hpp"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace api::impl {

namespace {

// A field of the data word: its lowest bit and its width.
struct repl_field_s {
    uint32_t shift;
    uint32_t width;

    // IS_QID is {13, 1}, so the word 0x2000 gives (0x2000 >> 13) & 1 = 1. The width has to stay
    // below 64, because a shift by 64 is undefined.
    uint64_t of(uint64_t word) const { return (word >> shift) & ((uint64_t(1) << width) - 1); }
};

// The fields adjoin without gaps: each shift is the shift before it plus that field's width, and
// QTYPE ends at bit 63.
constexpr repl_field_s RW_IDX = {0, 12};
constexpr repl_field_s IS_TUNNEL = {12, 1};
constexpr repl_field_s IS_QID = {13, 1};
constexpr repl_field_s TYPE = {14, 2};
constexpr repl_field_s QID_OR_VNID = {16, 24};
constexpr repl_field_s TNNL_RW_INDEX = {40, 10};
constexpr repl_field_s LPORT = {50, 11};
constexpr repl_field_s QTYPE = {61, 3};

uint64_t
repl_word (const void *data)
{
    const auto *bytes = static_cast<const uint8_t *>(data);
    uint64_t word = 0;
    for (uint32_t i = 0; i < REPL_DATA_SIZE; i++) {
        // The lowest byte comes first whatever the host's byte order: bytes 01 02 give 0x0201.
        // Without the widening, the higher bytes would be shifted out of an int.
        word |= uint64_t(bytes[i]) << (8 * i);
    }
    return word;
}

}    // namespace

const char *
repl_type_to_str (uint32_t type)
{
    static constexpr const char *names[] = {"DEFAULT", "CPU_REL_COPY", "HONOR_INGRESS",
                                            "INVALID"};
    // A number past the table takes the invalid name and never reads beyond the array.
    return type < sizeof(names) / sizeof(names[0]) ? names[type] : names[REPL_TYPE_INVALID];
}

int
repl_entry_data_to_str (void *data, char *buf, uint32_t len)
{
    uint64_t word = repl_word(data);
    // The result is the length the full text needs, which is len or more when the text was cut.
    return snprintf(buf, len,
                    "\n\t\ttype %s, lport %" PRIu64 ",(is_qid %" PRIu64 ", qid/vnid %" PRIu64
                    "), rw_idx %" PRIu64 ",is_tunnel %" PRIu64 ", tnnl_rw_index %" PRIu64
                    ",qtype %" PRIu64,
                    repl_type_to_str(static_cast<uint32_t>(TYPE.of(word))), LPORT.of(word),
                    IS_QID.of(word), QID_OR_VNID.of(word), RW_IDX.of(word), IS_TUNNEL.of(word),
                    TNNL_RW_INDEX.of(word), QTYPE.of(word));
}

}    // namespace api::impl
