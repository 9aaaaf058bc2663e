// The pass-through LIF's names and value conversions.
#include "rareva/eth_lif.hpp"
#include "rareva/kyv_lif.hpp"

const char *
KyvLif::kyv_opcode_to_str (uint8_t opcode)
{
    switch (opcode) {
    case KYV_CMD_VF_IDENTIFY:
        return "KYV_CMD_VF_IDENTIFY";
    case KYV_CMD_VF_INIT:
        return "KYV_CMD_VF_INIT";
    case KYV_CMD_VF_GET_Q_STATE:
        return "KYV_CMD_VF_GET_Q_STATE";
    case KYV_CMD_VF_Q_CONTROL:
        return "KYV_CMD_VF_Q_CONTROL";
    case KYV_CMD_VF_LIF_SET_ATTR:
        return "KYV_CMD_VF_LIF_SET_ATTR";
    case KYV_CMD_VF_GET_Q_STATS_AND_STATUS:
        return "KYV_CMD_VF_GET_Q_STATS_AND_STATUS";
    case KYV_CMD_VF_SET_RATE_LIMIT:
        return "KYV_CMD_VF_SET_RATE_LIMIT";
    default:
        return "UNKNOWN KYV COMMAND";
    }
}

// The Ethernet LIF's states and admin and port values are the same ones.
const char *
KyvLif::lif_state_to_str (uint32_t state)
{
    return EthLif::lif_state_to_str(state);
}

const char *
KyvLif::admin_state_to_str (uint32_t state)
{
    return state > 0xFF ? "LIF_ADMIN_STATE_INVALID" : EthLif::admin_state_to_str(uint8_t(state));
}

const char *
KyvLif::port_status_to_str (uint8_t status)
{
    return EthLif::port_status_to_str(status);
}

sdk::types::lif_state_e
KyvLif::ConvertKyvLifStateToLifState (uint32_t state)
{
    return state == LIF_STATE_UP ? sdk::types::LIF_STATE_UP : sdk::types::LIF_STATE_DOWN;
}

uint8_t
KyvLif::RssTypeFromHost (uint32_t types)
{
    // Flag k is bit k or bit k + 8 of the host's value.
    return uint8_t((types & 0xFF) | ((types >> 8) & 0xFF));
}
