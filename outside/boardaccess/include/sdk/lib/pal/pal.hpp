// The card's platform access layer: registers and card memory by physical
// address, named locks shared by every process on the card, and the board
// (platform, CPLD, FRU EEPROM, eMMC).
#pragma once

#include <cstdint>

#include "sdk/platform.hpp"

namespace sdk::types {
struct asic_mem_layout_t_;
}

namespace sdk::lib {

enum pal_ret_t : int {
    PAL_RET_OK = 0,
    PAL_RET_NOK = 1,
};

using pal_lock_id_t = int;

// Registers: 32-bit words at 4-byte aligned addresses, lowest address first.
// The single-value reads have no way to fail: an address without a register
// raises SIGBUS in the caller, as the bus would. The chip-id register
// (board_state.hpp) reads the board's chip; a write that covers it fails.
pal_ret_t pal_reg_rd32w(uint64_t addr, uint32_t *data, uint32_t num_words);
pal_ret_t pal_reg_wr32w(uint64_t addr, const uint32_t *data, uint32_t num_words);
uint32_t pal_reg_rd32(uint64_t addr);
pal_ret_t pal_reg_wr32(uint64_t addr, uint32_t data);
uint64_t pal_reg_rd64(uint64_t addr);
pal_ret_t pal_reg_wr64(uint64_t addr, uint64_t data);
// A 64-bit read for registers that may not answer (a PCIe port's MAC in
// reset): all ones where there is no register, never a bus error.
uint64_t pal_reg_rd64_safe(uint64_t addr);
// The PCIe ports' own (P-side) registers, reached through the port's MAC:
// 0, or negative where there is no register. Logged and failable through
// callrecord.
int pal_pciepreg_rd32(uint64_t addr, uint32_t *data);
int pal_pciepreg_wr32(uint64_t addr, uint32_t data);

// Card memory, byte for byte; flags are accepted and have no effect here.
pal_ret_t pal_mem_rd(uint64_t addr, uint8_t *data, uint64_t size, uint32_t flags);
pal_ret_t pal_mem_wr(uint64_t addr, const uint8_t *data, uint64_t size, uint32_t flags);
pal_ret_t pal_memset(uint64_t addr, uint8_t value, uint64_t size, uint32_t flags);
void *pal_mem_map(uint64_t addr, uint64_t size, uint32_t flags);
void pal_mem_unmap(void *va);
// The board's physical memory in bytes.
uint64_t pal_mem_get_phys_totalsize(void);

pal_ret_t pal_lock_init(const char *name, pal_lock_id_t *lock, uint32_t flags);
pal_ret_t pal_lock(pal_lock_id_t lock);
pal_ret_t pal_unlock(pal_lock_id_t lock);

// The board: the platform index (0 hw, 1 haps, 2 zebu, anything else
// simulation), the CPLD id and slot id (0xFF: no slot), the FRU EEPROM's
// first bytes (size at most 512; 0 on success), the eMMC size in bytes and
// the ALOM adapter's presence (non-zero when present).
int pal_get_env(void);
int pal_get_cpld_id(void);
int pal_get_cpld_slot_id(void);
int pal_fru_read(uint8_t *buffer, uint32_t size, uint32_t retries);
uint64_t pal_emmc0_size(void);
int pal_cpld_is_alom_present(void);
// The number of interrupts the platform has.
uint32_t intr_count(void);
// CPLD registers hold 8-bit values; a read that fails is negative, a write
// that succeeds 0. The CPLD id register reads the low byte of the id and is
// not writable.
int cpld_reg_rd(uint32_t reg);
int cpld_reg_wr(uint32_t reg, uint32_t value);
// Records the NC-SI start-up status (1 a transport is up, 2 one failed) in
// the CPLD's NC-SI boot status register; 0 on success.
int cpld_write_ncsi_boot_status(uint32_t status);

// The accessor table that pal_init fills. Packed: the register read and
// write and memory read and write sit at byte offsets 4, 12, 20 and 28.
struct __attribute__((packed)) pal_info_s {
    sdk::platform::platform_type_t platform_type;
    int (*reg_read)(uint64_t addr, uint32_t *data, uint32_t num_words);
    int (*reg_write)(uint64_t addr, const uint32_t *data, uint32_t num_words);
    int (*mem_read)(uint64_t addr, uint8_t *data, uint32_t size, uint32_t flags);
    int (*mem_write)(uint64_t addr, const uint8_t *data, uint32_t size, uint32_t flags);
    int (*memset)(uint64_t addr, uint8_t value, uint32_t size, uint32_t flags);
    void *(*mem_map)(uint64_t addr, uint32_t size);
    void (*mem_unmap)(void *va);
};

extern pal_info_s gl_pal_info;

// Binds the accessor table to the card; the layout may be null.
pal_ret_t pal_init(sdk::platform::platform_type_t platform_type,
                   sdk::types::asic_mem_layout_t_ *layout);
// Whether the process runs on the real chip: the table bound for a hw board.
bool pal_is_asic(void);

}    // namespace sdk::lib
