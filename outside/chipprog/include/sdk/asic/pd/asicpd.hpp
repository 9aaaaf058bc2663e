// The chip's table programming: entry images of SRAM, TCAM and HBM tables
// by table id and index, and the program counters of the tables' actions.
//
// Lengths and widths are in bits. SRAM and TCAM images come back as they
// were written; a read of an entry never written reports length 0. HBM
// entries live in card memory at the table's HBM base (from its property
// record) plus the index times the table's HBM entry width in bytes.
#pragma once

#include <cstdint>

#include "sdk/sdk_ret.hpp"

namespace sdk::asic::pd {

// The mask image, when given, selects the bits of the entry to change.
sdk_ret_t asicpd_table_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                   uint16_t hwentry_bit_len, uint8_t *hwentry_mask,
                                   bool flag);
sdk_ret_t asicpd_table_entry_read(uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                  uint16_t *hwentry_bit_len, bool flag);

sdk_ret_t asicpd_tcam_table_entry_write(uint32_t tableid, uint32_t index, uint8_t *trit_x,
                                        uint8_t *trit_y, uint16_t hwentry_bit_len, bool flag);
sdk_ret_t asicpd_tcam_table_entry_read(uint32_t tableid, uint32_t index, uint8_t *trit_x,
                                       uint8_t *trit_y, uint16_t *hwentry_bit_len,
                                       uint8_t *tcam_arg, bool flag);

sdk_ret_t asicpd_hbm_table_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                       uint16_t reserved, uint16_t hwentry_bit_len);
// Reports the table's whole HBM entry width: card memory always reads.
sdk_ret_t asicpd_hbm_table_entry_read(uint32_t tableid, uint32_t index, uint8_t *hwentry,
                                      uint16_t *hwentry_bit_len);

// 0xFF: the action has no program counter.
uint8_t asicpd_get_action_pc(uint32_t tableid, uint8_t actionid);
// The action whose program counter pc is.
uint8_t asicpd_get_action_id(uint32_t tableid, uint8_t pc);

}    // namespace sdk::asic::pd
