// Entry text and debug entry access of the pipeline's tables, for outside
// debugging tools: nothing in the system calls them.
#pragma once

#include <cstdint>
#include <string>

#include "sdk/lib/p4/p4_api.hpp"

// The longest hardware entry image, in bits.
constexpr uint16_t P4PD_HWENTRY_MAX_BITS = 8192;

// A raw chip entry as text in the caller's buffer: hwentry as the chip
// delivers it (for a TCAM table its x key image or its SRAM data entry);
// hwentry_y, the TCAM y key image, makes a TCAM table's key and mask the
// text. hwentry_len in bits. -1 for an id without a table, a missing entry
// or one longer than P4PD_HWENTRY_MAX_BITS; a text cut at the buffer's end
// is still 0.
p4pd_error_t p4pd_table_entry_decoded_string_get(uint32_t tableid, uint32_t index,
                                                 uint8_t *hwentry, uint8_t *hwentry_y,
                                                 uint16_t hwentry_len, char *buffer,
                                                 uint16_t buffer_len);

// The debug response buffer: P4PD_DEBUG_SLOTS entry slots of
// P4PD_DEBUG_SLOT_BYTES, each with the key record at its byte 0, the
// key-mask record at byte 128 and the action-data record at byte 256.
constexpr int P4PD_DEBUG_SLOTS = 10;
constexpr size_t P4PD_DEBUG_SLOT_BYTES = 512;

// Zero-filled; null when memory is exhausted.
void *allocate_debug_response_msg(void);
void free_debug_response_msg(void *msg);
// Copies the records of one slot of msg into the caller's records; -1 for
// a null msg, an id without a table or a slot outside the buffer.
p4pd_error_t p4pd_entry_populate(uint32_t tableid, void *swkey, void *swkey_mask,
                                 void *actiondata, void *msg, int slot);

// Writes an entry from its software records through generic access.
p4pd_error_t p4pd_entry_write(uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                              void *actiondata);
// Reads the entry at index, or every entry of the table for index
// 0xFFFFFFFF, into the caller's records and prints each on standard output.
// The last two arguments are not used.
p4pd_error_t p4pd_entry_read(uint32_t tableid, uint32_t index, void *swkey, void *swkey_mask,
                             void *actiondata, void *extra, int *extra_count);

// Register hooks of the debug front ends; they do nothing.
void p4pd_register_entry_read(std::string block, std::string reg, std::string filename);
void p4pd_register_list(std::string block, std::string reg, std::string filename);
