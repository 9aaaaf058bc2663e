// The Ethernet device's words and names: device types (with the LIF type
// each one gives), option-ROM types and opcodes.
#include <iterator>

#include "rareva/eth.hpp"
#include "rareva/logger.hpp"

namespace {

// Translates between profile words, enum values and the numbers other code needs, by linear search
// of one constant table for device types and one array for option-ROM types. Unknown words are
// logged and give the unknown value instead of throwing, so the caller has to check for it. The
// LIF type and the driver flag come from the same row as the word, which keeps the lookups
// consistent.
struct eth_type_row {
    EthDevType_s type;
    const char *word;
    uint32_t lif_type;
    bool vorta_mnic;    // card-side, served by the card's own Ethernet driver
};

// A type left out of this table has no word, gets LIF type 0 and counts as not served by the
// card's own driver. LIF types need not be unique: both P2P rows give 11.
constexpr eth_type_row eth_types[] = {
    {ETH_HOST, "host", 1, false},
    {ETH_HOST_MGMT, "host_mgmt", 2, false},
    {ETH_MNIC_OOB_MGMT, "oob_mgmt", 3, true},
    {ETH_MNIC_INTERNAL_MGMT, "internal_mgmt", 4, true},
    {ETH_MNIC_INBAND_MGMT, "inband_mgmt", 5, true},
    {ETH_MNIC_CPU, "cpu", 6, false},
    {ETH_MNIC_LEARN, "learn", 8, true},
    {ETH_MNIC_CONTROL, "control", 10, true},
    {ETH_MNIC_CPU_P2P, "cpu_p2p", 11, false},
    {ETH_MNIC_P2P, "mnic_p2p", 11, false},
};

const eth_type_row *
find_eth_type (EthDevType_s type)
{
    for (const auto &row : eth_types) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

// Indexed by the OpromType_s value, so the words must stay in the order of that enum.
constexpr const char *oprom_words[] = {"unknown", "legacy", "uefi", "unified"};

}    // namespace

EthDevType_s
Eth::str_to_eth_type (const std::string &word)
{
    for (const auto &row : eth_types) {
        if (word == row.word) {
            return row.type;
        }
    }
    NIC_LOG_ERR("Unknown ETH dev type: {}", word);
    return ETH_UNKNOWN;
}

const char *
Eth::eth_type_to_str (EthDevType_s type)
{
    if (const eth_type_row *row = find_eth_type(type)) {
        return row->word;
    }
    NIC_LOG_ERR("Unknown ETH dev type: {}", static_cast<uint32_t>(type));
    return "Unknown";
}

uint32_t
Eth::ConvertDevTypeToLifType (EthDevType_s type)
{
    const eth_type_row *row = find_eth_type(type);
    return row ? row->lif_type : 0;
}

bool
Eth::IsPlatformVortaDev (EthDevType_s type)
{
    const eth_type_row *row = find_eth_type(type);
    return row && row->vorta_mnic;
}

OpromType_s
Eth::str_to_oprom_type (const std::string &word)
{
    // The search starts past "unknown", so that word in a profile is logged as an error like any
    // other unrecognised one.
    for (uint32_t i = OPROM_LEGACY; i < std::size(oprom_words); i++) {
        if (word == oprom_words[i]) {
            return static_cast<OpromType_s>(i);
        }
    }
    NIC_LOG_ERR("Unknown OPROM type: {}", word);
    return OPROM_UNKNOWN;
}

const char *
Eth::oprom_type_to_str (OpromType_s type)
{
    // The bound check keeps a value outside the enum, such as one cast from a raw number, from
    // reading past the array.
    return type < std::size(oprom_words) ? oprom_words[type] : "unknown";
}

const char *
Eth::opcode_to_str (uint16_t opcode)
{
    return vorta_opcode_name(opcode, VORTA_OP_BOTH);
}
