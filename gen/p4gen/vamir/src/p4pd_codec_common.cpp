#include "p4pd_codec_common.hpp"

#include <cstring>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/p4_utils.hpp"

namespace p4tbl::codec {

std::span<const field_s>
action_fields (uint32_t table, uint8_t action_id)
{
    const layout_s &l = layouts[table];
    return action_id < l.actions.size() ? l.actions[action_id] : std::span<const field_s>();
}

namespace {

constexpr uint32_t CHUNK = 32;
// Every table's record fits, with room for a word read from its last byte.
constexpr size_t RECORD_COPY_BYTES = 1024;
constexpr uint16_t max_swdata_size (void)
{
    uint16_t most = 0;
    for (const table_s &t : tables) {
        most = t.swdata_size > most ? t.swdata_size : most;
    }
    return most;
}
static_assert(max_swdata_size() + sizeof(uint64_t) <= RECORD_COPY_BYTES);

// Bits [lo, lo + n) of a little-endian field, n at most CHUNK, from a word.
uint64_t
le_bits (const uint8_t *field, uint32_t lo, uint32_t n)
{
    uint64_t w;
    memcpy(&w, field + lo / 8, sizeof(w));
    return (w >> (lo % 8)) & ((uint64_t(1) << n) - 1);
}

}    // namespace

// The fields go most significant bit first into an accumulator that hands
// out whole bytes: one pass over the packed data. The record is read from
// a copy with room after it, so that each chunk is one word read.
uint32_t
pack (uint32_t table, uint8_t *record, uint8_t *packed)
{
    uint8_t copy[RECORD_COPY_BYTES];
    uint16_t size = tables[table].swdata_size;
    memcpy(copy, record, size);
    memset(copy + size, 0, sizeof(uint64_t));
    uint64_t acc = 0;
    uint32_t pending = 0;    // bits in acc, fewer than 8 between chunks
    for (const field_s &f : action_fields(table, record[0])) {
        for (uint32_t left = f.bits; left;) {
            uint32_t n = left < CHUNK ? left : CHUNK;
            left -= n;
            acc = acc << n | le_bits(copy + f.offset, left, n);
            for (pending += n; pending >= 8; pending -= 8) {
                *packed++ = uint8_t(acc >> (pending - 8));
            }
        }
    }
    if (pending) {
        *packed = uint8_t(acc << (8 - pending));
    }
    return tables[table].hwdata_bits;
}

void
decode (uint32_t table, uint8_t action_id, uint8_t *src, uint32_t start, uint8_t *record)
{
    memset(record, 0, tables[table].swdata_size);
    record[0] = action_id;
    uint32_t at = start;
    for (const field_s &f : action_fields(table, action_id)) {
        p4pd_utils_copy_be_adata_to_le_dest(record + f.offset, 0, src,
                                            static_cast<uint16_t>(at), f.bits);
        at += f.bits;
    }
}

bool
entry_pc (uint32_t table, uint32_t tableid, uint8_t action_id, uint8_t *pc)
{
    *pc = tables[table].action_pc ? sdk::asic::pd::asicpd_get_action_pc(tableid, action_id)
                                  : NO_PC;
    return !tables[table].action_pc || *pc != NO_PC;
}

uint16_t
data_entry_prepare (uint32_t table, uint8_t pc, uint8_t *packed, uint8_t *image)
{
    return static_cast<uint16_t>(p4pd_utils_p4table_entry_prepare(
        image, pc, nullptr, 0, packed, static_cast<uint16_t>(tables[table].hwdata_bits)));
}

}    // namespace p4tbl::codec
