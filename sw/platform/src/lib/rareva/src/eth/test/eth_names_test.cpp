// The host interface's fw_status generations and the names of opcodes,
// device types and option-ROM types.
#include <gtest/gtest.h>

#include <cstring>

#include "rareva/eth.hpp"
#include "rareva/vorta_if.hpp"

// Pins down small pure lookups shared with the host: the firmware status byte, opcode names by
// command level, and the word, enum and LIF-type tables for devices and option ROMs. The tests
// share no state and need no order. Names with no entry are expected to give a fallback, not a
// failure.
TEST(VortaIf, FwStatusGenerationWrapsAfterSixteenBumps)
{
    const uint8_t first = vorta_fw_status_next(0, true, false);
    EXPECT_EQ(first, 0x01);
    uint8_t sts = first;
    for (int i = 0; i < 16; i++) {
        // Bit 0 is the running flag and the high nibble the generation, so the loop goes 0x11,
        // 0x21, up to 0xF1, then back to 0x01.
        sts = vorta_fw_status_next(sts, true, true);
        EXPECT_EQ(sts & 0x0E, 0) << "bits 1-3 stay clear";
    }
    EXPECT_EQ(sts, first);
    // Stopping while bumping clears bit 0 and still advances the generation from 3 to 4.
    EXPECT_EQ(vorta_fw_status_next(0x31, false, true), 0x40);
    EXPECT_FALSE(vorta_fw_status_running(0x40));
}

TEST(VortaIf, OpcodeNamesByLevel)
{
    struct {
        uint16_t opcode;
        uint8_t level;
        const char *name;
    } const cases[] = {
        {0, VORTA_OP_LIF, "VORTA_CMD_NOP"},
        {1, VORTA_OP_DEV, "VORTA_CMD_IDENTIFY"},
        {1, VORTA_OP_LIF, "UNKNOWN"},
        {20, VORTA_OP_LIF, "VORTA_CMD_LIF_IDENTIFY"},
        {21, VORTA_OP_LIF, "UNKNOWN"},
        {41, VORTA_OP_LIF, "VORTA_CMD_Q_CONTROL"},
        {41, VORTA_OP_DEV, "UNKNOWN"},
        {255, VORTA_OP_LIF, "VORTA_CMD_FW_CONTROL_V1"},
        {6, VORTA_OP_BOTH, "UNKNOWN"},
        {256, VORTA_OP_BOTH, "UNKNOWN"},
    };
    // The level matters as much as the number: 1 is named for the device but not for a LIF. 256
    // would turn into 0, the NOP, if cut to eight bits.
    for (const auto &c : cases) {
        EXPECT_STREQ(vorta_opcode_name(c.opcode, c.level), c.name) << c.opcode;
    }
    EXPECT_STREQ(Eth::opcode_to_str(41), "VORTA_CMD_Q_CONTROL");
    EXPECT_STREQ(Eth::opcode_to_str(100), "VORTA_CMD_KYV_MESSAGE");
}

TEST(VortaIf, DeviceTypeTable)
{
    struct {
        const char *word;
        EthDevType_s type;
        uint32_t lif_type;
    } const cases[] = {
        {"host", ETH_HOST, 1},           {"host_mgmt", ETH_HOST_MGMT, 2},
        {"oob_mgmt", ETH_MNIC_OOB_MGMT, 3}, {"learn", ETH_MNIC_LEARN, 8},
        {"control", ETH_MNIC_CONTROL, 10},  {"mnic_p2p", ETH_MNIC_P2P, 11},
        {"bogus", ETH_UNKNOWN, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Eth::str_to_eth_type(c.word), c.type) << c.word;
        // An unknown word maps to ETH_UNKNOWN, which in turn gives LIF type 0.
        EXPECT_EQ(Eth::ConvertDevTypeToLifType(c.type), c.lif_type) << c.word;
    }
    EXPECT_STREQ(Eth::eth_type_to_str(ETH_MNIC_CPU_P2P), "cpu_p2p");
    EXPECT_STREQ(Eth::eth_type_to_str(static_cast<EthDevType_s>(11)), "Unknown");
    EXPECT_EQ(Eth::str_to_oprom_type("uefi"), OPROM_UEFI);
    EXPECT_EQ(Eth::str_to_oprom_type("unknown"), OPROM_UNKNOWN);
    EXPECT_STREQ(Eth::oprom_type_to_str(static_cast<OpromType_s>(7)), "unknown");
}
