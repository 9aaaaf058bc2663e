// The card's interrupt resources: per-interrupt records in the register
// file (MSI-X message, firmware configuration, driver configuration, assert
// word) and one 64-bit pending-bit array per LIF, all read and written
// through the pal_ register calls, so that a register written directly
// (pal_reg_wr32 at intr_drvcfg_addr) and intr_state_get agree.
//
// What an assertion and the host's control writes do is the interrupt
// block's (irq/intr_block.hpp); the calls here that unmask an interrupt or
// its MSI-X entry let a pending interrupt's MSI out as the block does.
//
// Every call is logged and can be failed through callrecord under its own
// name. Interrupts are numbered 0 .. n - 1, n the board's interrupt count
// (sdk::lib::intr_count(), at most INTR_COUNT, the register file's), and LIFs
// 0 .. INTR_LIF_COUNT - 1: an address of anything else is INTR_NO_ADDR
// (no register answers there) and a call on it returns -1.
#pragma once

#include <cstdint>

constexpr uint32_t INTR_COUNT = 4096;
constexpr uint32_t INTR_LIF_COUNT = 2048;
constexpr uint32_t INTR_PBA_BITS = 64;    // interrupts one LIF's pending array holds
constexpr uint64_t INTR_NO_ADDR = ~0ull;

// The register blocks, below card memory.
constexpr uint64_t INTR_MSIXCFG_BASE = 0x06000000ull;    // 16 bytes per interrupt
constexpr uint64_t INTR_FWCFG_BASE = 0x06010000ull;      // 8 bytes per interrupt
constexpr uint64_t INTR_DRVCFG_BASE = 0x06020000ull;     // 16 bytes per interrupt
constexpr uint64_t INTR_ASSERT_BASE = 0x06030000ull;     // 4 bytes per interrupt
constexpr uint64_t INTR_PBA_BASE = 0x06040000ull;        // 8 bytes per LIF
constexpr uint64_t INTR_PBAMAP_BASE = 0x06044000ull;     // 4 bytes per interrupt

// Words of an interrupt's driver configuration, from intr_drvcfg_addr.
enum intr_drvcfg_word_e : uint32_t {
    INTR_DRVCFG_COAL_INIT = 0,    // coalescing time in timer ticks
    INTR_DRVCFG_MASK = 1,         // 1: masked
    INTR_DRVCFG_CREDITS = 2,
    INTR_DRVCFG_MASK_ON_ASSERT = 3,
};

// Firmware configuration word, from intr_fwcfg_addr.
constexpr uint32_t INTR_FWCFG_LIF_MASK = 0x7FF;    // bits 0-10: owning LIF
constexpr uint32_t INTR_FWCFG_PORT_SHIFT = 11;     // bits 11-13: PCIe port
constexpr uint32_t INTR_FWCFG_PORT_MASK = 0x7;
constexpr uint32_t INTR_FWCFG_LEGACY = 1u << 14;
constexpr uint32_t INTR_FWCFG_LOCAL = 1u << 15;

// Pending-array map word of an interrupt, from intr_pbamap_addr: which bit
// of which LIF's array is its own (intr_pba_cfg writes it).
constexpr uint32_t INTR_PBAMAP_VALID = 1u << 31;
constexpr uint32_t INTR_PBAMAP_LIF_MASK = 0x7FF;    // bits 0-10
constexpr uint32_t INTR_PBAMAP_BIT_SHIFT = 16;      // bits 16-21
constexpr uint32_t INTR_PBAMAP_BIT_MASK = 0x3F;

// What intr_state_get reports, 16 bytes.
constexpr uint8_t INTR_STATE_PENDING = 1u << 0;
constexpr uint8_t INTR_STATE_MASK_ON_ASSERT = 1u << 1;
constexpr uint8_t INTR_STATE_LOCAL = 1u << 2;
constexpr uint8_t INTR_STATE_MASKED = 1u << 3;     // byte 12 bit 3
constexpr uint8_t INTR_STATE_LEGACY = 1u << 4;
struct __attribute__((packed)) intr_state_t {
    uint32_t coal_init;      // bytes 0-3
    uint32_t int_credits;    // bytes 4-7
    uint16_t lif;            // bytes 8-9
    uint8_t port;            // byte 10
    uint8_t reserved;
    uint8_t flags;           // byte 12, INTR_STATE_
    uint8_t pad[3];
};
static_assert(sizeof(intr_state_t) == 16);

uint64_t intr_msixcfg_addr(uint32_t intr);
uint64_t intr_fwcfg_addr(uint32_t intr);
uint64_t intr_drvcfg_addr(uint32_t intr);
uint64_t intr_assert_addr(uint32_t intr);
uint64_t intr_pba_addr(uint32_t lif);
uint64_t intr_pbamap_addr(uint32_t intr);
// The value that, written at intr_assert_addr, raises the interrupt.
uint32_t intr_assert_data(void);

// The coalescing timer's resolution: ticks = microseconds * mul / div.
int intr_coal_get_params(uint32_t *mul, uint32_t *div);
// For tests: the resolution that intr_coal_get_params reports from now on
// (2 / 3 at start, a 1.5 us tick); a div of 0 is refused with -1.
int intr_coal_set_params(uint32_t mul, uint32_t div);

// Driver configuration: mask (0 or 1), coalescing ticks, mask on assert.
int intr_drvcfg(uint32_t intr, uint32_t mask, uint32_t coal_init, uint32_t mask_on_assert);
int intr_drvcfg_mask(uint32_t intr, uint32_t mask);
// Firmware configuration: the interrupt signals by MSI to the LIF on the
// port (legacy off), or is (local 1) or is not a card-local interrupt.
int intr_fwcfg_msi(uint32_t intr, uint32_t lif, uint32_t port);
int intr_fwcfg_local(uint32_t intr, uint32_t on);
// MSI-X message of the interrupt: address, data, vector control (bit 0 mask).
int intr_msixcfg(uint32_t intr, uint64_t msg_addr, uint32_t msg_data, uint32_t vector_ctrl);
// Clears the interrupt's pending bit and any assertion.
int intr_pba_clear(uint32_t intr);
int intr_state_get(uint32_t intr, intr_state_t *state);
