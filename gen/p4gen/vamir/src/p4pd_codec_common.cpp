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

uint32_t
pack (uint32_t table, uint8_t *record, uint8_t *packed)
{
    uint16_t at = 0;
    for (const field_s &f : action_fields(table, record[0])) {
        p4pd_utils_copy_le_src_to_be_dest(packed, at, record + f.offset, 0, f.bits);
        at = static_cast<uint16_t>(at + f.bits);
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
