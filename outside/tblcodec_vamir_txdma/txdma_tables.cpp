// The transmit-DMA program's table code.
#include "p4plus/p4plus_exports.hpp"

namespace {

constexpr p4plussim::table_s tables[] = {
#define P4PLUS_TABLE(id, name, NAME, swkey, swdata) {id, #name, swkey, swdata},
#include "p4plus/txdma_tables.def"
};

constexpr p4plussim::program txdma_program(P4_TXDMA_TBL_ID_TBLMIN, P4_TXDMA_TBL_ID_TBLMAX, tables);
static_assert(txdma_program.valid(), "tables within the program's ids and the chip's width");

}    // namespace

P4PLUS_ENTRY_API_DEFINE(txdma, txdma_program)
P4PLUS_KEY_AND_ACTIONDATA_API_DEFINE(txdma, txdma_program)
