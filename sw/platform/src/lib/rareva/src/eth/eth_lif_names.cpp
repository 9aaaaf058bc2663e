// The names of a LIF's values and the conversions between them.
#include "rareva/eth_lif.hpp"

namespace {

// Looks a value up by its position in the table, with N deduced from the array so the bound
// follows the table's size. A value past the end and a null entry both give the invalid text: of
// the nine LIF states, 0 is null and 9 is out of range.
template <size_t N>
const char *
name_of (const char *const (&names)[N], uint32_t value, const char *invalid)
{
    return value < N && names[value] ? names[value] : invalid;
}

// The position is the state's value, so a new state needs its name at exactly that index; the same
// holds for the two tables below.
constexpr const char *lif_state_names[] = {
    nullptr,
    "::LIF_STATE_CREATING",
    "::LIF_STATE_CREATED",
    "::LIF_STATE_RESETTING",
    "::LIF_STATE_RESET",
    "::LIF_STATE_INITING",
    "::LIF_STATE_INIT",
    "::LIF_STATE_UP",
    "::LIF_STATE_DOWN",
};

constexpr const char *admin_state_names[] = {
    "LIF_ADMIN_STATE_NONE",
    "LIF_ADMIN_STATE_DOWN",
    "LIF_ADMIN_STATE_UP",
    "LIF_ADMIN_STATE_AUTO",
};

constexpr const char *port_status_names[] = {
    "VORTA_PORT_OPER_STATUS_NONE",
    "VORTA_PORT_OPER_STATUS_UP",
    "VORTA_PORT_OPER_STATUS_DOWN",
};

}    // namespace

const char *
EthLif::opcode_to_str (uint16_t opcode)
{
    return vorta_opcode_name(opcode, VORTA_OP_LIF);
}

const char *
EthLif::lif_state_to_str (uint32_t state)
{
    return name_of(lif_state_names, state, "LIF_STATE_INVALID");
}

const char *
EthLif::admin_state_to_str (uint8_t state)
{
    return name_of(admin_state_names, state, "LIF_ADMIN_STATE_INVALID");
}

const char *
EthLif::port_status_to_str (uint8_t status)
{
    return name_of(port_status_names, status, "VORTA_PORT_OPER_STATUS_INVALID");
}

// Anything but UP or DOWN, unknown values included, becomes AUTO, which lets a VF follow the port.
uint8_t
EthLif::vf_linkstate_to_admin_state (uint8_t link_state)
{
    switch (link_state) {
    case VF_LINK_STATUS_UP:
        return LIF_ADMIN_STATE_UP;
    case VF_LINK_STATUS_DOWN:
        return LIF_ADMIN_STATE_DOWN;
    default:
        return LIF_ADMIN_STATE_AUTO;
    }
}

// An unknown domain is not an error; it gives 0.
uint32_t
EthLif::domain_str_to_value (const std::string &domain)
{
    if (domain == "dom_a") {
        return 1;
    }
    return domain == "dom_b" ? 2 : 0;
}

// Folds all LIF states but UP into DOWN, so a LIF that is still being created or initialised
// counts as DOWN too.
sdk::types::lif_state_e
EthLif::ConvertEthLifStateToLifState (uint32_t state)
{
    return state == LIF_STATE_UP ? sdk::types::LIF_STATE_UP : sdk::types::LIF_STATE_DOWN;
}
