// The catalog's value tables.
#include "sdk/lib/catalog/catalog.hpp"

namespace sdk::lib {

namespace {

// Turns the words of the catalog file into the numbers kept in the record. The conversions with
// several words search a constant name and value table through lookup, and the two-way ones
// compare with a single word. Matching is exact, case included, and unknown text gives a fallback
// value, not an error.
struct name_value_s {
    const char *name;
    uint32_t value;
};

template <size_t N>
uint32_t
lookup (const name_value_s (&table)[N], const std::string &name, uint32_t otherwise)
{
    for (const auto &e : table) {
        if (name == e.name) {
            return e.value;
        }
    }
    return otherwise;
}

// The values also index the speed dimension of the SerDes table, so they must stay below
// MAX_PORT_SPEEDS.
constexpr name_value_s PORT_SPEEDS[] = {
    {"1G", 1}, {"10G", 2}, {"25G", 3}, {"40G", 4}, {"50G", 5}, {"100G", 6}, {"200G", 7},
};
// Counting the management ports in the front panel list relies on "mgmt" being 2.
constexpr name_value_s PORT_TYPES[] = {{"eth", 1}, {"mgmt", 2}};
constexpr name_value_s FEC_TYPES[] = {{"rs", 2}, {"fc", 1}};
// Each value is a bit position in a port's breakout_modes mask, so it must stay below 32.
constexpr name_value_s BREAKOUT_MODES[] = {
    {"4x25G", 1}, {"4x10G", 2}, {"2x50G", 3}, {"4x50G", 4}, {"4x100G", 5}, {"2x200G", 6},
};
// The values for "diag" and "mgmt" must equal the connection constants that oob_diag_port and
// oob_mgmt_port compare with.
constexpr name_value_s OOB_CONNECTIONS[] = {{"asic", 1}, {"diag", 2}, {"mgmt", 3}, {"bmc", 4}};
constexpr name_value_s PLATFORMS[] = {
    {"sim", 1}, {"haps", 2}, {"hw", 3}, {"mock", 4}, {"zebu", 5},
};
// The is_card queries test these ids by number and by the range 1 to 4, so renumbering a card
// changes their answers.
constexpr name_value_s CARD_IDS[] = {
    {"Ferrow100", 0}, {"Ferrow25", 1}, {"Ferrow25 SWM", 2}, {"Ferrow25 OCP", 3},
    {"ZHC2-25", 4},   {"ZHC2-100", 5}, {"ZHC2-200", 6},     {"Ferrow100 Lintel", 7},
};

constexpr uint32_t ADMIN_STATE_DOWN = 1, ADMIN_STATE_UP = 2;
constexpr uint32_t CABLE_TYPE_CU = 1, CABLE_TYPE_FIBER = 2;

}    // namespace

uint32_t
catalog_speed_to_port_speed (const std::string &speed)
{
    return lookup(PORT_SPEEDS, speed, 0);
}

uint32_t
catalog_type_to_port_type (const std::string &type)
{
    return lookup(PORT_TYPES, type, 0);
}

uint32_t
catalog_admin_st_to_port_admin_st (const std::string &state)
{
    return state == "disable" ? ADMIN_STATE_DOWN : ADMIN_STATE_UP;
}

bool
catalog_autoneg_st_to_port_autoneg_st (const std::string &state)
{
    return state != "disable";
}

uint32_t
catalog_fec_type_to_port_fec_type (const std::string &fec)
{
    return lookup(FEC_TYPES, fec, 0);
}

uint32_t
parse_breakout_mode (const std::string &mode)
{
    return lookup(BREAKOUT_MODES, mode, 0);
}

uint32_t
catalog_oob_connection_type_to_connection_type (const std::string &type)
{
    return lookup(OOB_CONNECTIONS, type, 0);
}

uint32_t
catalog_platform_type_to_platform_type (const std::string &platform)
{
    return lookup(PLATFORMS, platform, 0);
}

// Anything but the exact text "CU" counts as fiber, including "cu".
uint32_t
cable_type_get (const std::string &cable)
{
    return cable == "CU" ? CABLE_TYPE_CU : CABLE_TYPE_FIBER;
}

bool
catalog_str_to_bool (const std::string &text)
{
    return text == "true";
}

uint32_t
catalog_board_type_to_sdk_card_id (const std::string &board_type)
{
    // An unlisted board type gets 0, which is also the id of the first card, so the result cannot
    // tell the two apart.
    return lookup(CARD_IDS, board_type, 0);
}

}    // namespace sdk::lib
