// The table description of p4tbl_desc.def as constant data, for the code
// of this library that works per table and for checks at compile time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "vamir/p4pd.hpp"

namespace p4tbl {

enum class kind_e : uint8_t { WIDEKEY_HASH, HASH, OTCAM, TCAM, INDEX };
enum class memory_e : uint8_t { HBM, SRAM, TCAM };

struct action_s {
    uint8_t id;
    const char *name;
};

struct table_s {
    uint32_t id;
    const char *name;
    kind_e kind;
    memory_e memory;
    bool action_pc;           // the entry carries its action's program counter
    uint32_t overflow;        // partner table of a hash / overflow TCAM pair
    uint16_t swkey_size;      // bytes
    uint16_t swdata_size;     // bytes
    uint32_t hwkey_bits;
    uint32_t hwmask_bits;
    uint32_t hwdata_bits;
    const action_s *actions;
    uint32_t num_actions;
};

namespace detail {

constexpr bool NO_PC = false;
constexpr bool ACTION_PC = true;

#define P4TBL_BEGIN(id, name, ...) inline constexpr action_s name##_actions[] = {
#define P4TBL_ACTION(table, id, name, ...) {id, #name},
#define P4TBL_END(table) };
#include "vamir/p4tbl_desc.def"

}    // namespace detail

// Indexed by table id; entry 0 is no table.
inline constexpr table_s tables[] = {
    {},
#define P4TBL_BEGIN(id, name, NAME, kind, memory, pc, overflow, swkey, swdata, hwkey,    \
                    hwmask, hwdata)                                                       \
    {id,     #name,  kind_e::kind, memory_e::memory, detail::pc, overflow, swkey, swdata, \
     hwkey,  hwmask, hwdata,       detail::name##_actions,                                \
     static_cast<uint32_t>(std::size(detail::name##_actions))},
#include "vamir/p4tbl_desc.def"
};

static_assert(std::size(tables) == P4TBL_ID_TBLMAX, "one row per table id 1 to 48");

// The table of an id, or null for an id without a table.
constexpr const table_s *
table (uint32_t id)
{
    return id >= P4TBL_ID_TBLMIN && id < P4TBL_ID_TBLMAX ? &tables[id] : nullptr;
}

}    // namespace p4tbl
