/*
 * Maps card addresses to host pointers through card_range, which gives null when the process has
 * no card or the card refuses the range. Register calls go through pal_reg_rd32w and
 * pal_reg_wr32w, which need 4-byte alignment and treat the chip-id word apart, as its value comes
 * from the board state. Memory calls copy to or from the mapped pointer directly, and lock calls
 * pass ids on to the card.
 */
#include "sdk/lib/pal/pal.hpp"

#include <csignal>
#include <cstring>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/board_state.hpp"

namespace sdk::lib {

namespace {

uint8_t *
card_range (uint64_t addr, uint64_t size)
{
    cardsim::card *c = cardsim::card::instance();
    return c ? c->phys(addr, size) : nullptr;
}

volatile uint32_t *
reg_words (uint64_t addr, uint32_t num_words)
{
    if (addr % 4) {
        return nullptr;
    }
    // The 4ull keeps the byte count in 64 bits: 0x40000000 words would wrap to 0 bytes in 32-bit
    // arithmetic.
    return reinterpret_cast<volatile uint32_t *>(card_range(addr, 4ull * num_words));
}

// The word of the chip-id register among num_words from addr, or -1.
int64_t
chip_id_word (uint64_t addr, uint32_t num_words)
{
    // The >= test goes first because the unsigned difference would wrap for an addr past the
    // register. From 8 bytes below it with 4 words, 8 < 16 gives index 2.
    return CHIP_ID_REG >= addr && CHIP_ID_REG - addr < 4ull * num_words
               ? static_cast<int64_t>((CHIP_ID_REG - addr) / 4)
               : -1;
}

}    // namespace

pal_ret_t
pal_reg_rd32w (uint64_t addr, uint32_t *data, uint32_t num_words)
{
    volatile uint32_t *r = reg_words(addr, num_words);
    if (r == nullptr || data == nullptr) {
        return PAL_RET_NOK;
    }
    for (uint32_t i = 0; i < num_words; i++) {
        data[i] = r[i];
    }
    // Replaces the word the loop copied, so callers see the board's chip id, or 0 without a board
    // state, whatever the card's memory holds there.
    if (int64_t w = chip_id_word(addr, num_words); w >= 0) {
        board_state_s *b = pal_board_state();
        data[w] = b ? b->chip_id : 0;
    }
    return PAL_RET_OK;
}

pal_ret_t
pal_reg_wr32w (uint64_t addr, const uint32_t *data, uint32_t num_words)
{
    volatile uint32_t *r = reg_words(addr, num_words);
    // A range that touches the chip-id register is refused whole, before the loop, so its other
    // words stay unwritten too.
    if (r == nullptr || data == nullptr || chip_id_word(addr, num_words) >= 0) {
        return PAL_RET_NOK;
    }
    for (uint32_t i = 0; i < num_words; i++) {
        r[i] = data[i];
    }
    return PAL_RET_OK;
}

uint32_t
pal_reg_rd32 (uint64_t addr)
{
    uint32_t v = 0;
    if (pal_reg_rd32w(addr, &v, 1) != PAL_RET_OK) {
        // The return value cannot carry an error. If a handler returns from the signal, the caller
        // gets the 0 that v started with.
        raise(SIGBUS);
    }
    return v;
}

pal_ret_t
pal_reg_wr32 (uint64_t addr, uint32_t data)
{
    return pal_reg_wr32w(addr, &data, 1);
}

uint64_t
pal_reg_rd64 (uint64_t addr)
{
    uint32_t w[2] = {};
    if (pal_reg_rd32w(addr, w, 2) != PAL_RET_OK) {
        raise(SIGBUS);
    }
    // The lower address holds the low half: words 8 and 4 give 0x400000008. They are two separate
    // 32-bit reads, not one 64-bit access.
    return w[0] | (static_cast<uint64_t>(w[1]) << 32);
}

pal_ret_t
pal_reg_wr64 (uint64_t addr, uint64_t data)
{
    uint32_t w[2] = {static_cast<uint32_t>(data), static_cast<uint32_t>(data >> 32)};
    return pal_reg_wr32w(addr, w, 2);
}

pal_ret_t
pal_mem_rd (uint64_t addr, uint8_t *data, uint64_t size, uint32_t)
{
    uint8_t *m = card_range(addr, size);
    if (m == nullptr || (data == nullptr && size)) {
        return PAL_RET_NOK;
    }
    if (size == 0) {
        return PAL_RET_OK;    // nothing to copy, and data may be null
    }
    memcpy(data, m, size);
    return PAL_RET_OK;
}

pal_ret_t
pal_mem_wr (uint64_t addr, const uint8_t *data, uint64_t size, uint32_t)
{
    uint8_t *m = card_range(addr, size);
    if (m == nullptr || (data == nullptr && size)) {
        return PAL_RET_NOK;
    }
    if (size == 0) {
        return PAL_RET_OK;    // nothing to copy, and data may be null
    }
    memcpy(m, data, size);
    return PAL_RET_OK;
}

pal_ret_t
pal_memset (uint64_t addr, uint8_t value, uint64_t size, uint32_t)
{
    uint8_t *m = card_range(addr, size);
    if (m == nullptr) {
        return PAL_RET_NOK;
    }
    memset(m, value, size);
    return PAL_RET_OK;
}

void *
pal_mem_map (uint64_t addr, uint64_t size, uint32_t)
{
    // The pointer is the one pal_mem_wr copies to, so writes through the mapping need no flush
    // back.
    return size ? card_range(addr, size) : nullptr;
}

void
pal_mem_unmap (void *)
{
    // The whole card stays mapped for the life of the process.
}

uint64_t
pal_mem_get_phys_totalsize (void)
{
    cardsim::card *c = cardsim::card::instance();
    return c ? c->header().phys_mem_size : 0;
}

pal_ret_t
pal_lock_init (const char *name, pal_lock_id_t *lock, uint32_t)
{
    cardsim::card *c = cardsim::card::instance();
    int id = c && lock ? c->lock_find(name) : -1;
    if (id < 0) {
        return PAL_RET_NOK;
    }
    *lock = id;
    return PAL_RET_OK;
}

pal_ret_t
pal_lock (pal_lock_id_t lock)
{
    cardsim::card *c = cardsim::card::instance();
    return c && c->lock(lock) ? PAL_RET_OK : PAL_RET_NOK;
}

pal_ret_t
pal_unlock (pal_lock_id_t lock)
{
    cardsim::card *c = cardsim::card::instance();
    return c && c->unlock(lock) ? PAL_RET_OK : PAL_RET_NOK;
}

}    // namespace sdk::lib
