// The table code of the three P4+ DMA programs (receive DMA, transmit DMA,
// sxdma): table ids and names, software record sizes, and the entry
// operations by table id. Each program has the same family of functions
// under its own prefix (p4pd_rxdma_, p4pd_txdma_, p4pd_sxdma_); the
// arguments mean what they mean for the P4 pipeline's own tables.
#pragma once

#include <cstdint>

#include "sdk/lib/p4/p4_api.hpp"
#include "sdk/lib/p4/p4_table_owners.hpp"

// Table ids of each program: P4_<PROGRAM>_TBL_ID_ and the table name in
// capitals, between the program's TBLMIN and TBLMAX.
#define P4PLUS_RANGE(min, max) P4_RXDMA_TBL_ID_TBLMIN = min, P4_RXDMA_TBL_ID_TBLMAX = max,
#define P4PLUS_TABLE(id, name, NAME, ...) P4_RXDMA_TBL_ID_##NAME = id,
enum p4pd_rxdma_table_ids_enum : uint32_t {
#include "p4plus/rxdma_tables.def"
};
#define P4PLUS_RANGE(min, max) P4_TXDMA_TBL_ID_TBLMIN = min, P4_TXDMA_TBL_ID_TBLMAX = max,
#define P4PLUS_TABLE(id, name, NAME, ...) P4_TXDMA_TBL_ID_##NAME = id,
enum p4pd_txdma_table_ids_enum : uint32_t {
#include "p4plus/txdma_tables.def"
};
#define P4PLUS_RANGE(min, max) P4_SXDMA_TBL_ID_TBLMIN = min, P4_SXDMA_TBL_ID_TBLMAX = max,
#define P4PLUS_TABLE(id, name, NAME, ...) P4_SXDMA_TBL_ID_##NAME = id,
enum p4pd_sxdma_table_ids_enum : uint32_t {
#include "p4plus/sxdma_tables.def"
};

// What every program offers, its name and size arrays included, is declared
// with the other table owners' in sdk/lib/p4/p4_table_owners.hpp: the
// receive and transmit programs have the keyed operations, sxdma only the
// entry operations.
