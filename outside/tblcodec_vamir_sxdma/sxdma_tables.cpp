// The sxdma program's table code.
#include "p4plus/p4plus_exports.hpp"

namespace {

constexpr p4plussim::table_s tables[] = {
#define P4PLUS_TABLE(id, name, NAME, swkey, swdata) {id, #name, swkey, swdata},
#include "p4plus/sxdma_tables.def"
};

constexpr p4plussim::program sxdma_program(P4_SXDMA_TBL_ID_TBLMIN, P4_SXDMA_TBL_ID_TBLMAX, tables);
static_assert(sxdma_program.valid(), "tables within the program's ids and the chip's width");

}    // namespace

P4PLUS_ENTRY_API_DEFINE(sxdma, sxdma_program)
