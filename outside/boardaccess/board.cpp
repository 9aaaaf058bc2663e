// The board calls of the platform access layer, answered from the board
// record of the simulated card.
#include <cstring>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/board_state.hpp"
#include "sdk/lib/pal/pal.hpp"

namespace sdk::lib {

// Each board call fetches the record anew through here and has its own answer for null, so none of
// them needs an initialisation call first.
board_state_s *
pal_board_state (void)
{
    cardsim::card *c = cardsim::card::instance();
    auto *b = c ? static_cast<board_state_s *>(
                      c->section(cardsim::BOARD_SECTION, sizeof(board_state_s)))
                : nullptr;
    // A configured record is left as it is, so values set from outside survive later calls.
    // Setting configured back to 0 brings these defaults back on the next call, but cpld_regs and
    // fru keep their contents.
    if (b && !b->configured) {
        // Every process that finds the record unset writes the same values.
        b->env = BOARD_DEFAULT_ENV;
        b->cpld_id = 0;
        b->slot_id = CPLD_NO_SLOT;
        b->alom_present = 0;
        b->fru_size = 0;
        b->emmc_size = BOARD_DEFAULT_EMMC_SIZE;
        b->chip_id = 0;
        b->intr_count = BOARD_DEFAULT_INTR_COUNT;
        b->configured = 1;
    }
    return b;
}

int
pal_get_env (void)
{
    board_state_s *b = pal_board_state();
    return b ? b->env : BOARD_DEFAULT_ENV;
}

int
pal_get_cpld_id (void)
{
    board_state_s *b = pal_board_state();
    return b ? b->cpld_id : -1;
}

int
pal_get_cpld_slot_id (void)
{
    board_state_s *b = pal_board_state();
    return b ? b->slot_id : CPLD_NO_SLOT;
}

int
pal_fru_read (uint8_t *buffer, uint32_t size, uint32_t)
{
    board_state_s *b = pal_board_state();
    // The size limit is the 512-byte array, not fru_size: a longer read than the image also
    // succeeds and returns the array's bytes behind it.
    if (b == nullptr || b->fru_size == 0 || buffer == nullptr || size > BOARD_FRU_SIZE) {
        return -1;
    }
    memcpy(buffer, b->fru, size);
    return 0;
}

uint64_t
pal_emmc0_size (void)
{
    board_state_s *b = pal_board_state();
    return b ? b->emmc_size : 0;
}

int
pal_cpld_is_alom_present (void)
{
    board_state_s *b = pal_board_state();
    return b ? static_cast<int>(b->alom_present) : 0;
}

uint32_t
intr_count (void)
{
    board_state_s *b = pal_board_state();
    return b ? b->intr_count : 0;
}

int
cpld_reg_rd (uint32_t reg)
{
    board_state_s *b = pal_board_state();
    if (b == nullptr || reg >= BOARD_CPLD_REGS) {
        return -1;
    }
    // The id register is derived from cpld_id, not stored: an id of 0x1234 reads as 0x34. Its slot
    // in cpld_regs is not consulted.
    if (reg == CPLD_REG_ID) {
        return b->cpld_id & 0xFF;
    }
    // A negative stored value goes out unchanged, which callers see as a failed read.
    return b->cpld_regs[reg];
}

int
cpld_reg_wr (uint32_t reg, uint32_t value)
{
    board_state_s *b = pal_board_state();
    // Values above 0xFF are refused rather than truncated, so a write can't produce the negative
    // values that stand for a failing register.
    if (b == nullptr || reg >= BOARD_CPLD_REGS || reg == CPLD_REG_ID || value > 0xFF) {
        return -1;
    }
    b->cpld_regs[reg] = static_cast<int16_t>(value);
    return 0;
}

int
cpld_write_ncsi_boot_status (uint32_t status)
{
    return cpld_reg_wr(CPLD_REG_NCSI_BOOT_STATUS, status);
}

}    // namespace sdk::lib
