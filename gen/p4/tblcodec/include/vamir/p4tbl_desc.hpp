// The table description of p4tbl_desc.def as constant data, for the code
// of this library that works per table and for checks at compile time.
#pragma once

#include <array>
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

// The tables by id as their rows fill them in. Every table has one kind,
// sizes and widths row each; a second one stops the compilation here.
class gatherer {
  public:
    std::array<table_s, P4TBL_ID_TBLMAX> tables{};
    std::array<uint8_t, P4TBL_ID_TBLMAX> rows{};

    enum row_e : uint8_t { KIND_ROW = 1, SW_SIZES_ROW = 2, HW_WIDTHS_ROW = 4, ALL_ROWS = 7 };

    constexpr void
    begin (uint32_t id, const char *name, const action_s *actions, size_t num_actions)
    {
        tables[id].id = id;
        tables[id].name = name;
        tables[id].actions = actions;
        tables[id].num_actions = static_cast<uint32_t>(num_actions);
    }
    constexpr void
    set_kind (uint32_t id, kind_e kind, memory_e memory, bool action_pc)
    {
        mark(id, KIND_ROW);
        tables[id].kind = kind;
        tables[id].memory = memory;
        tables[id].action_pc = action_pc;
    }
    constexpr void
    set_sw_sizes (uint32_t id, uint16_t swkey, uint16_t swdata)
    {
        mark(id, SW_SIZES_ROW);
        tables[id].swkey_size = swkey;
        tables[id].swdata_size = swdata;
    }
    constexpr void
    set_hw_widths (uint32_t id, uint32_t hwkey, uint32_t hwmask, uint32_t hwdata)
    {
        mark(id, HW_WIDTHS_ROW);
        tables[id].hwkey_bits = hwkey;
        tables[id].hwmask_bits = hwmask;
        tables[id].hwdata_bits = hwdata;
    }

  private:
    constexpr void
    mark (uint32_t id, row_e row)
    {
        if (rows[id] & row) {
            throw "a table has two rows of one kind";
        }
        rows[id] = static_cast<uint8_t>(rows[id] | row);
    }
};

// A table id without its table, or a table without one of the rows it
// needs, stops the compilation here.
constexpr std::array<table_s, P4TBL_ID_TBLMAX>
gathered_tables (void)
{
    gatherer g;
#define P4TBL_BEGIN(id, name, NAME) g.begin(id, #name, name##_actions, std::size(name##_actions));
#define P4TBL_KIND(table, kind, memory, pc)                                               \
    g.set_kind(table_id::table, kind_e::kind, memory_e::memory, pc);
#define P4TBL_OVERFLOW(table, other) g.tables[table_id::table].overflow = table_id::other;
#define P4TBL_SW_SIZES(table, swkey, swdata) g.set_sw_sizes(table_id::table, swkey, swdata);
#define P4TBL_HW_WIDTHS(table, hwkey, hwmask, hwdata)                                     \
    g.set_hw_widths(table_id::table, hwkey, hwmask, hwdata);
#include "vamir/p4tbl_desc.def"
    for (uint32_t id = P4TBL_ID_TBLMIN; id < P4TBL_ID_TBLMAX; id++) {
        if (g.tables[id].id != id) {
            throw "a table id from 1 to 48 without its table";
        }
        if (g.rows[id] != gatherer::ALL_ROWS) {
            throw "a table without its kind, sizes or widths row";
        }
    }
    return g.tables;
}

}    // namespace detail

// Indexed by table id; entry 0 is no table.
inline constexpr std::array<table_s, P4TBL_ID_TBLMAX> tables = detail::gathered_tables();

// The table of an id, or null for an id without a table.
constexpr const table_s *
table (uint32_t id)
{
    return id >= P4TBL_ID_TBLMIN && id < P4TBL_ID_TBLMAX ? &tables[id] : nullptr;
}

}    // namespace p4tbl
