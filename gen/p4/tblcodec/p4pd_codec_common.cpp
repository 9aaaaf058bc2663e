#include "p4pd_codec_common.hpp"

#include <cstring>

#include "sdk/asic/pd/asicpd.hpp"
#include "sdk/lib/p4/bit_spans.hpp"
#include "sdk/lib/p4/p4_utils.hpp"

namespace p4tbl::codec {

std::span<const field_s>
action_fields (uint32_t table, uint8_t action_id)
{
    const layout_s &l = layouts[table];
    return action_id < l.actions.size() ? l.actions[action_id] : std::span<const field_s>();
}

namespace {

constexpr uint32_t CHUNK = p4bits::CHUNK_BITS;

// A field of at most 32 bits, read with loads no wider than the field: a
// record that was just written field by field is then read back from the
// stores themselves, not after they reach the cache.
uint64_t
narrow_field (const uint8_t *field, uint32_t bits)
{
    uint16_t half;
    uint32_t word;
    uint64_t v;
    switch ((bits + 7) / 8) {
    case 1:
        v = field[0];
        break;
    case 2:
        memcpy(&half, field, sizeof(half));
        v = half;
        break;
    case 3:
        memcpy(&half, field, sizeof(half));
        v = half | uint64_t(field[2]) << 16;
        break;
    default:
        memcpy(&word, field, sizeof(word));
        v = word;
        break;
    }
    return v & ((uint64_t(1) << bits) - 1);
}

}    // namespace

// The fields go most significant bit first into an accumulator that hands
// out whole 32-bit words, then the last bytes: one pass over the packed
// data.
uint32_t
pack (uint32_t table, uint8_t *record, uint8_t *packed)
{
    uint64_t acc = 0;
    uint32_t pending = 0;    // bits in acc, fewer than 32 between chunks
    auto push = [&](uint64_t bits, uint32_t n) {
        acc = acc << n | bits;
        pending += n;
        if (pending >= 32) {
            pending -= 32;
            uint32_t word = __builtin_bswap32(uint32_t(acc >> pending));
            memcpy(packed, &word, sizeof(word));
            packed += sizeof(word);
        }
    };
    for (const field_s &f : action_fields(table, record[0])) {
        if (f.bits <= CHUNK) {
            push(narrow_field(record + f.offset, f.bits), f.bits);
            continue;
        }
        for (uint32_t left = f.bits; left;) {
            uint32_t n = left < CHUNK ? left : CHUNK;
            left -= n;
            push(p4bits::le_read(record + f.offset, left, n), n);
        }
    }
    for (; pending >= 8; pending -= 8) {
        *packed++ = uint8_t(acc >> (pending - 8));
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
entry_pc (layout_id table, chip_table_id tableid, uint8_t action_id, uint8_t *pc)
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
