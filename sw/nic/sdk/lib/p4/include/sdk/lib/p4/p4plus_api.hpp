// Properties of the tables of the three P4+ DMA programs (receive DMA,
// transmit DMA, sxdma), each read from the program's own table map, in the
// format of the P4 map without its "global" member.
#pragma once

#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/types.hpp"

// Load cfg_path + "/" + the table map. The receive and transmit loaders
// keep a map that is already loaded; the sxdma loader reads its file on
// every call and gives -1 for a file that does not open. -1 on a map that
// names a table the program does not have or lacks "tables"; no map is
// loaded afterwards.
p4pd_error_t p4pluspd_rxdma_init(p4pd_cfg_t *cfg);
p4pd_error_t p4pluspd_txdma_init(p4pd_cfg_t *cfg);
p4pd_error_t p4pluspd_sxdma_init(p4pd_cfg_t *cfg);

// The record of a table id, inside the loaded map (not a copy); -1 for an
// id not below the program's maximum or while no map is loaded.
p4pd_error_t p4pluspd_rxdma_table_properties_get(uint32_t tableid,
                                                 p4pd_table_properties_t **table_ctx);
p4pd_error_t p4pluspd_txdma_table_properties_get(uint32_t tableid,
                                                 p4pd_table_properties_t **table_ctx);
p4pd_error_t p4pluspd_sxdma_table_properties_get(uint32_t tableid,
                                                 p4pd_table_properties_t **table_ctx);

void p4pluspd_rxdma_cleanup(void);
void p4pluspd_txdma_cleanup(void);
void p4pluspd_sxdma_cleanup(void);

// Store a table's HBM addresses and cache attribute, as whoever lays out
// card memory gives them; nothing happens for an id without a record.
void p4pd_rxdma_hbm_table_address_set(uint32_t tableid, sdk::types::mem_addr_t addr,
                                      sdk::types::mem_addr_t addr2,
                                      p4pd_table_cache_t cache);
void p4pd_txdma_hbm_table_address_set(uint32_t tableid, sdk::types::mem_addr_t addr,
                                      sdk::types::mem_addr_t addr2,
                                      p4pd_table_cache_t cache);
