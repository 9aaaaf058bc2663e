// The simulated card's board: what the board calls of the platform access
// layer answer. It lives in the card's "board" section, so the cardsim
// command and the tests set it and every process on the card sees it.
#pragma once

#include <cstdint>

namespace sdk::lib {

// Platform index that pal_get_env reports.
enum pal_env_t : int32_t {
    PAL_ENV_HW = 0,
    PAL_ENV_HAPS = 1,
    PAL_ENV_ZEBU = 2,
    PAL_ENV_SIM = 3,
};

constexpr uint32_t BOARD_FRU_SIZE = 512;
constexpr uint32_t BOARD_CPLD_REGS = 256;
// The CPLD register that holds the low byte of the CPLD id.
constexpr uint32_t CPLD_REG_ID = 0x80;
constexpr int32_t CPLD_NO_SLOT = 0xFF;
// The CPLD register that cpld_write_ncsi_boot_status writes.
constexpr uint32_t CPLD_REG_NCSI_BOOT_STATUS = 0x2C;

// The chip-id register: the chip type in bits 0 to 3, its revision in bits
// 4 to 11. It reads the board's chip and takes no writes.
constexpr uint64_t CHIP_ID_REG = 0x307C200C;
constexpr uint32_t CHIP_ID_TYPE_MASK = 0xF;
constexpr unsigned CHIP_ID_REV_SHIFT = 4;
constexpr uint32_t CHIP_ID_REV_MASK = 0xFF;

constexpr uint32_t
chip_id_value (uint32_t asic_type, uint32_t asic_rev)
{
    return (asic_type & CHIP_ID_TYPE_MASK) | ((asic_rev & CHIP_ID_REV_MASK) << CHIP_ID_REV_SHIFT);
}

struct board_state_s {
    uint32_t configured;    // 0 in a new or reset card: the defaults apply
    int32_t env;            // pal_env_t
    int32_t cpld_id;
    int32_t slot_id;        // CPLD_NO_SLOT when the card sits in no slot
    uint32_t alom_present;
    uint32_t fru_size;      // bytes of FRU image; 0: the EEPROM does not answer
    uint64_t emmc_size;     // bytes
    uint32_t chip_id;       // what CHIP_ID_REG reads
    uint32_t intr_count;    // interrupts the platform has
    int16_t cpld_regs[BOARD_CPLD_REGS];    // a negative value fails the read
    uint8_t fru[BOARD_FRU_SIZE];
};

// Defaults of a card nobody configured: a simulation board without FRU.
constexpr int32_t BOARD_DEFAULT_ENV = PAL_ENV_SIM;
constexpr uint64_t BOARD_DEFAULT_EMMC_SIZE = 16ull << 30;
constexpr uint32_t BOARD_DEFAULT_INTR_COUNT = 4096;

// The card's board record, filled with the defaults on first use; null when
// there is no card.
board_state_s *pal_board_state(void);

}    // namespace sdk::lib
