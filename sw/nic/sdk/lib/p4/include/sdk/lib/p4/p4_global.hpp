// Generic table access: one entry point per operation for any table id of
// the chip, handed to the table code that owns the id: the P4 pipeline's
// own tables, or the tables of the receive-DMA, transmit-DMA or sxdma P4+
// program. Arguments after the table id mean what they mean for the P4
// tables and pass through unchanged, and so do the owners' results.
//
// An id that no owner of the operation claims is a caller error and stops
// the process with an assertion. The P4+ receive and transmit programs own
// every operation; the sxdma program only the entry write, read, query,
// text and property operations.
//
// Threads: the routing keeps no state and takes no lock, so a call is as
// safe from several threads as the owner's operation it reaches. The
// owners' table maps are read-only once loaded, but for
// p4pd_global_hbm_table_address_set, which, as the loading does, belongs
// to the start, before other threads use the tables. The P4 owner's entry
// writes and reads work in the caller's buffers and reach the chip under
// its card lock; two calls on one entry at once need the caller's lock
// (the table-level API's, around the table engines).
#pragma once

#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/types.hpp"

void p4pd_global_hwentry_query(uint32_t tableid, uint32_t *hwkey_len, uint32_t *hwkeymask_len,
                               uint32_t *hwactiondata_len);
p4pd_error_t p4pd_global_entry_write(uint32_t tableid, uint32_t index, uint8_t *hwkey,
                                     uint8_t *hwkey_y, void *actiondata, bool flag);
p4pd_error_t p4pd_global_entry_write_with_datamask(uint32_t tableid, uint32_t index,
                                                   uint8_t *hwkey, uint8_t *hwkey_y,
                                                   void *actiondata, void *actiondata_mask,
                                                   bool flag);
p4pd_error_t p4pd_global_entry_read(uint32_t tableid, uint32_t index, void *swkey,
                                    void *swkey_mask, void *actiondata, void *tcam_arg,
                                    bool flag);
p4pd_error_t p4pd_global_table_ds_decoded_string_get(uint32_t tableid, uint32_t index,
                                                     void *swkey, void *swkey_mask,
                                                     void *actiondata, char *buffer,
                                                     uint16_t buffer_len);
// tbl_ctx: the address of a p4pd_table_properties_t pointer.
p4pd_error_t p4pd_global_table_properties_get(uint32_t tableid, void *tbl_ctx);

uint32_t p4pd_global_actiondata_appdata_size_get(uint32_t tableid, uint8_t actionid);
p4pd_error_t p4pd_global_actiondata_appdata_set(uint32_t tableid, uint8_t actionid,
                                                void *appdata, void *actiondata);
p4pd_error_t p4pd_global_actiondata_appdata_get(uint32_t tableid, uint8_t actionid,
                                                void *appdata, void *actiondata);
p4pd_error_t p4pd_global_entry_install(uint32_t tableid, uint32_t index, void *swkey,
                                       void *swkey_mask, void *actiondata);
p4pd_error_t p4pd_global_hwkey_hwmask_build(uint32_t tableid, void *swkey, void *swkey_mask,
                                            uint8_t *hwkey, uint8_t *hwkey_y);
p4pd_error_t p4pd_global_actiondata_hwfield_set(uint32_t tableid, uint8_t actionid,
                                                uint32_t field, uint8_t *value,
                                                void *actiondata);
p4pd_error_t p4pd_global_actiondata_hwfield_get(uint32_t tableid, uint8_t actionid,
                                                uint32_t field, uint8_t *value,
                                                void *actiondata);

// Stores the table's HBM addresses and cache attribute in its property
// record; nothing happens for an id whose map has no record for it.
void p4pd_global_hbm_table_address_set(uint32_t tableid, sdk::types::mem_addr_t addr,
                                       sdk::types::mem_addr_t addr2,
                                       p4pd_table_cache_t cache);

// The table's number of lookup threads; 0 when it has no property record.
uint32_t p4pd_global_table_thread_count_get(uint32_t tableid);
