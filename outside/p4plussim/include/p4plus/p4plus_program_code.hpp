// The table code of one P4+ program, from its table description: include
// once, after defining
//   P4PLUS_PREFIX        the program's prefix (rxdma, txdma, sxdma)
//   P4PLUS_TABLES_DEF    its table description ("p4plus/<program>_tables.def")
//   P4PLUS_KEYED         1 when the program also has the keyed operations
//   P4PLUS_OWNER         its owner number with the table access
//                        (P4PD_OWNER_RXDMA, ...)
// No include guard: each program's library includes it once.
#include "p4plus/p4plus_exports.hpp"

namespace {

#define P4PLUS_RANGE(min, max) constexpr uint32_t program_min_id = min, program_max_id = max;
#include P4PLUS_TABLES_DEF

constexpr p4plussim::table_s tables[] = {
#define P4PLUS_TABLE(id, name, NAME, swkey, swdata) {id, #name, swkey, swdata},
#include P4PLUS_TABLES_DEF
};

constexpr p4plussim::program program_code(program_min_id, program_max_id, tables);
static_assert(program_code.valid(), "tables within the program's ids and the chip's width");

}    // namespace

#define P4PLUS_DEFINE(define, pfx, ...) define(pfx, __VA_ARGS__)
P4PLUS_DEFINE(P4PLUS_ENTRY_API_DEFINE, P4PLUS_PREFIX, program_code)
#if P4PLUS_KEYED
P4PLUS_DEFINE(P4PLUS_KEY_AND_ACTIONDATA_API_DEFINE, P4PLUS_PREFIX, program_code)
P4PLUS_DEFINE(P4PLUS_OWNER_REGISTER, P4PLUS_PREFIX, P4PLUS_OWNER, P4PD_TABLE_OWNER_RECORD)
#else
P4PLUS_DEFINE(P4PLUS_OWNER_REGISTER, P4PLUS_PREFIX, P4PLUS_OWNER,
              P4PD_TABLE_OWNER_RECORD_UNKEYED)
#endif
#undef P4PLUS_DEFINE
