// The sxdma program's table code.
#define P4PLUS_PREFIX sxdma
#define P4PLUS_TABLES_DEF "p4plus/sxdma_tables.def"
#define P4PLUS_KEYED 0
#define P4PLUS_OWNER P4PD_OWNER_SXDMA
#include "p4plus/p4plus_program_code.hpp"
