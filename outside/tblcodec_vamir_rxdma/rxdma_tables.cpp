// The receive-DMA program's table code.
#define P4PLUS_PREFIX rxdma
#define P4PLUS_TABLES_DEF "p4plus/rxdma_tables.def"
#define P4PLUS_KEYED 1
#define P4PLUS_OWNER P4PD_OWNER_RXDMA
#include "p4plus/p4plus_program_code.hpp"
