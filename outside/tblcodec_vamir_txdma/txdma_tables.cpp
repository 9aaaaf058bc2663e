// The transmit-DMA program's table code.
#define P4PLUS_PREFIX txdma
#define P4PLUS_TABLES_DEF "p4plus/txdma_tables.def"
#define P4PLUS_KEYED 1
#define P4PLUS_OWNER P4PD_OWNER_TXDMA
#include "p4plus/p4plus_program_code.hpp"
