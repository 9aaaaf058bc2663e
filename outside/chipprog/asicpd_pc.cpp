// Action program counters of the simulated chip: a fixed function of table
// and action, distinct for the actions of a table and never 0xFF, unless a
// test chose one.
#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace sdk::asic::pd {

namespace {

constexpr uint32_t PC_VALUES = 254;    // program counters 1 to 254

uint32_t
table_offset (uint32_t tableid)
{
    return (tableid * 7u) % PC_VALUES;
}

}    // namespace

uint8_t
asicpd_get_action_pc (uint32_t tableid, uint8_t actionid)
{
    uint8_t pc;
    if (chipsim::detail::chosen_pc(tableid, actionid, &pc)) {
        return pc;
    }
    return static_cast<uint8_t>(1 + (table_offset(tableid) + actionid) % PC_VALUES);
}

uint8_t
asicpd_get_action_id (uint32_t tableid, uint8_t pc)
{
    uint8_t actionid;
    if (chipsim::detail::chosen_action(tableid, pc, &actionid)) {
        return actionid;
    }
    return static_cast<uint8_t>((pc + 2 * PC_VALUES - 1 - table_offset(tableid)) % PC_VALUES);
}

}    // namespace sdk::asic::pd
