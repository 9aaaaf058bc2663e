/*
 * Decides when an interrupt's message leaves the card. An assertion, a host write to the control
 * block, a change of MSI-X enable and a write to an MSI-X entry all end in fire, which reads the
 * conditions afresh and sends at most one MSI, so no caller has to judge for itself whether a
 * message may go. An interrupt's own state sits in its registers, while a section of the card
 * image adds the MSI-X enables and the counts per port. The callers run inside locked, and fire
 * relies on that lock being held.
 */
#include "irq/intr_block.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "cardsim/card.hpp"
#include "intr_regs.hpp"
#include "msi_send.hpp"

using sdk::lib::pal_reg_rd32;
using sdk::lib::pal_reg_rd64;
using sdk::lib::pal_reg_wr32;
using sdk::lib::pal_reg_wr64;

namespace irq_regs {

namespace {

constexpr char LOCK[] = "irqtools";
constexpr char SECTION[] = "irqtools";
constexpr uint32_t NPORTS = INTR_FWCFG_PORT_MASK + 1;

// What the block keeps beside the registers: what the card knows of each
// function's MSI-X enable, and the messages' counts.
struct block_s {
    intr_msi_counts_s counts[NPORTS];
    uint8_t msix_on[INTR_COUNT];
};

// The section belongs to the card image and is found by name and size. Null means there is no
// card, and each caller has to handle that.
block_s *
block (void)
{
    cardsim::card *c = cardsim::card::instance();
    return c ? static_cast<block_s *>(c->section(SECTION, sizeof(block_s))) : nullptr;
}

// Without a block the vector counts as disabled. The word at offset 12 of the entry is its vector
// control, after the 8-byte address and 4-byte data.
bool
vector_enabled (uint32_t intr)
{
    const block_s *b = block();
    return b && b->msix_on[intr] &&
           !(pal_reg_rd32(intr_msixcfg_addr(intr) + 12) & INTR_MSIX_VECTOR_MASKED);
}

}    // namespace

// Sets *lif even when it returns -1, so the caller must test the result before using it.
int
pba_bit (uint32_t intr, uint32_t *lif)
{
    uint32_t map = pal_reg_rd32(intr_pbamap_addr(intr));
    *lif = map & INTR_PBAMAP_LIF_MASK;
    if (!(map & INTR_PBAMAP_VALID) || *lif >= INTR_LIF_COUNT) {
        return -1;
    }
    return static_cast<int>((map >> INTR_PBAMAP_BIT_SHIFT) & INTR_PBAMAP_BIT_MASK);
}

// Either mark is enough: the assert word also covers an interrupt that no LIF's array holds.
bool
pending (uint32_t intr)
{
    uint32_t lif = 0;
    const int bit = pba_bit(intr, &lif);
    return pal_reg_rd32(intr_assert_addr(intr)) == ASSERT_DATA ||
           (bit >= 0 && (pal_reg_rd64(intr_pba_addr(lif)) >> bit) & 1);
}

bool
pending_set (uint32_t intr, bool on)
{
    uint32_t lif = 0;
    if (const int bit = pba_bit(intr, &lif); bit >= 0) {
        // This word is shared by the LIF's other interrupts, so the read and the write back need
        // the lock, or a neighbour's change made in between would be undone. The result reports
        // the assert word alone.
        const uint64_t pba = pal_reg_rd64(intr_pba_addr(lif));
        pal_reg_wr64(intr_pba_addr(lif), on ? pba | 1ull << bit : pba & ~(1ull << bit));
    }
    return pal_reg_wr32(intr_assert_addr(intr), on ? ASSERT_DATA : 0) == sdk::lib::PAL_RET_OK;
}

// A false result can come from fn itself or from a lock that was not obtained; in the second case
// fn has not run.
bool
locked (const std::function<bool()> &fn)
{
    cardsim::card *c = cardsim::card::instance();
    const int id = c ? c->lock_find(LOCK) : -1;
    if (id < 0 || !c->lock(id)) {
        return false;
    }
    const bool ok = fn();
    c->unlock(id);
    return ok;
}

void
fire (uint32_t intr)
{
    const uint32_t fw = pal_reg_rd32(intr_fwcfg_addr(intr));
    block_s *b = block();
    if (b == nullptr || !pending(intr) || rd_drvcfg(intr, INTR_DRVCFG_MASK) ||
        (fw & (INTR_FWCFG_LOCAL | INTR_FWCFG_LEGACY)) || !vector_enabled(intr)) {
        return;
    }
    const uint64_t entry = intr_msixcfg_addr(intr);
    const intr_msi_s msg = {pal_reg_rd64(entry), pal_reg_rd32(entry + 8)};
    // Masking the field keeps the port below NPORTS, so it can index the counts.
    const uint32_t port = (fw >> INTR_FWCFG_PORT_SHIFT) & INTR_FWCFG_PORT_MASK;
    intr_msi_counts_s &counts = b->counts[port];
    (msi_send(port, msg) ? counts.sent : counts.lost)++;
    // Pending is cleared whether the message was sent or lost, so a lost one is not tried again.
    pending_set(intr, false);
    // Masking after the send makes the next assertion wait, still pending, until something unmasks
    // the interrupt.
    if (rd_drvcfg(intr, INTR_DRVCFG_MASK_ON_ASSERT)) {
        wr_drvcfg(intr, INTR_DRVCFG_MASK, 1);
    }
}

}    // namespace irq_regs

namespace {

using namespace irq_regs;

// Size is checked before the modulo, so a size of 0 never divides. Alignment also keeps an access
// from crossing offset 16: 8 bytes at 12 are refused, as 12 % 8 is 4. Callers can therefore tell
// the half by off alone.
bool
access_ok (uint32_t intr, uint32_t off, uint8_t size)
{
    return intr < available() && (size == 1 || size == 2 || size == 4 || size == 8) &&
           off % size == 0 && off + size <= INTR_CTRL_STRIDE;
}

// The host's write of the bytes `lanes` (a mask over the word) of one
// driver-configuration word, `bits` in place.
void
word_write (uint32_t intr, intr_drvcfg_word_e word, uint32_t bits, uint32_t lanes)
{
    // Bytes the host did not write keep their old value, and the limits apply to the whole merged
    // word: with 30 stored, writing 1 to byte 1 gives 286, which is kept as 63.
    const uint32_t merged = (rd_drvcfg(intr, word) & ~lanes) | (bits & lanes);
    switch (word) {
    case INTR_DRVCFG_COAL_INIT:
        wr_drvcfg(intr, word, std::min(merged, INTR_COAL_MAX));
        break;
    case INTR_DRVCFG_MASK:
        wr_drvcfg(intr, word, merged & 1);
        break;
    case INTR_DRVCFG_CREDITS: {
        // The timer restart has nothing to restart: coalescing is not modelled.
        const uint32_t back = bits & lanes & INTR_CREDITS_RETURN_MASK;
        // The credits word is subtracted from, not stored, so merged plays no part. Returning 5 of
        // 3 leaves 0 instead of wrapping.
        const uint32_t left = rd_drvcfg(intr, word);
        wr_drvcfg(intr, word, left > back ? left - back : 0);
        // Counts only if the write covered byte 2 of the word; a one-byte write at offset 8
        // returns credits and leaves the mask alone.
        if (bits & lanes & INTR_CREDITS_UNMASK) {
            wr_drvcfg(intr, INTR_DRVCFG_MASK, 0);
        }
        break;
    }
    case INTR_DRVCFG_MASK_ON_ASSERT:
        wr_drvcfg(intr, word, merged & 1);
        break;
    }
}

std::string
ctrl_args (uint32_t intr, uint32_t off, uint8_t size)
{
    return "intr=" + std::to_string(intr) + " off=" + std::to_string(off) +
           " size=" + std::to_string(size);
}

}    // namespace

// Credits count assertions, not messages: two while masked leave 2 credits and one pending
// message. At 0xFFFF the sum 0x10000 is cut back to 0xFFFF. True means the assertion was recorded,
// even if fire held the message back.
bool
intr_assert (uint32_t intr)
{
    return intr < available() && locked([&] {
               const uint32_t credits = rd_drvcfg(intr, INTR_DRVCFG_CREDITS);
               wr_drvcfg(intr, INTR_DRVCFG_CREDITS, std::min(credits + 1, INTR_CREDITS_MAX));
               pending_set(intr, true);
               fire(intr);
               return true;
           });
}

int
intr_ctrl_read (uint32_t intr, uint32_t off, uint8_t size, uint64_t *data)
{
    const auto args = [&] { return ctrl_args(intr, off, size); };
    return callrecord::serve("intr_ctrl_read", args, [&] {
        *data = 0;
        if (!access_ok(intr, off, size)) {
            return -1;
        }
        if (off >= INTR_CTRL_WORDS_SIZE) {
            return 0;
        }
        uint32_t words[4] = {};
        // All four words are read in one lock hold, so an 8-byte read gets two words that belong
        // together.
        const bool ok = locked([&] {
            for (uint32_t w = 0; w < 4; w++) {
                words[w] = rd_drvcfg(intr, intr_drvcfg_word_e(w));
            }
            return true;
        });
        memcpy(data, reinterpret_cast<const uint8_t *>(words) + off, size);
        return ok ? 0 : -1;
    });
}

int
intr_ctrl_write (uint32_t intr, uint32_t off, uint8_t size, uint64_t data)
{
    const auto args = [&] { return ctrl_args(intr, off, size); };
    return callrecord::serve("intr_ctrl_write", args, [&] {
        if (!access_ok(intr, off, size)) {
            return -1;
        }
        if (off >= INTR_CTRL_WORDS_SIZE) {
            return 0;
        }
        // An 8-byte write covers two words; a narrower one part of one.
        const bool ok = locked([&] {
            // Each pass handles the part of the access within one word, then (at | 3) + 1 moves to
            // the next word's start. Writing 1 << 32 with size 8 at offset 8 gives credits 0, then
            // mask-on-assert 1 at 12. A byte 1 at offset 10 has in = 2 and n = 1, so bits is
            // 0x10000 and lanes 0xFF0000.
            for (uint32_t at = off; at < off + size; at = (at | 3) + 1) {
                const uint32_t in = at % 4, n = std::min<uint32_t>(4 - in, off + size - at);
                const uint32_t bits = uint32_t(data >> 8 * (at - off)) << 8 * in;
                // The shift is done in 64 bits because n = 4 shifts by 32, which a 32-bit value
                // does not allow.
                const uint32_t lanes = uint32_t((1ull << 8 * n) - 1) << 8 * in;
                word_write(intr, intr_drvcfg_word_e(at / 4), bits, lanes);
            }
            // Runs once after the last word, so one write that both unmasks and sets
            // mask-on-assert sends under both settings.
            fire(intr);
            return true;
        });
        return ok ? 0 : -1;
    });
}

int
intr_msix_enable (uint32_t intrb, uint32_t intrc, bool on)
{
    // Written as a subtraction so that a large intrc cannot wrap the sum. The range stays within
    // available(), and so within msix_on.
    if (intrb > available() || intrc > available() - intrb) {
        return -1;
    }
    return locked([&] {
               block_s *b = block();
               for (uint32_t i = intrb; b && i < intrb + intrc; i++) {
                   b->msix_on[i] = on;
                   fire(i);
               }
               return b != nullptr;
           })
               ? 0
               : -1;
}

int
intr_msi_counts (uint32_t port, intr_msi_counts_s *counts)
{
    if (port >= NPORTS || counts == nullptr) {
        return -1;
    }
    // Sent and lost are copied under the lock that fire counts under, so the pair is consistent.
    return locked([&] {
               const block_s *b = block();
               if (b) {
                   *counts = b->counts[port];
               }
               return b != nullptr;
           })
               ? 0
               : -1;
}

int
intr_msi_counts_clear (uint32_t port)
{
    if (port >= NPORTS) {
        return -1;
    }
    return locked([&] {
               block_s *b = block();
               if (b) {
                   b->counts[port] = {};
               }
               return b != nullptr;
           })
               ? 0
               : -1;
}

void
intr_msix_written (uint64_t cardpa)
{
    // Most host writes go elsewhere: they pay one comparison here.
    constexpr uint64_t entry = 16;
    if (cardpa < INTR_MSIXCFG_BASE || cardpa >= INTR_MSIXCFG_BASE + entry * INTR_COUNT) {
        return;
    }
    // Any byte of an entry leads to its interrupt: offset 1132 is 70 * 16 + 12, the vector control
    // of interrupt 70. The address test above uses the fixed INTR_COUNT, so the board's own count
    // is still checked below.
    const uint32_t intr = uint32_t((cardpa - INTR_MSIXCFG_BASE) / entry);
    intr < available() && locked([&] {
        fire(intr);
        return true;
    });
}
