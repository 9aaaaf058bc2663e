// The doorbell counters and the error activity log: registers in the card
// image, moved with atomic operations so that doorbells rung by several
// processes at once are all counted.
#include <atomic>

#include "cardsim/card.hpp"
#include "doorbell/db_block.hpp"
#include "doorbell/db_regs.hpp"

namespace doorbell {

namespace {

// Translates a card address to a pointer into the card image; null when there is no card, which
// callers must check.
uint32_t *
reg (uint64_t addr)
{
    cardsim::card *card = cardsim::card::instance();
    return card ? reinterpret_cast<uint32_t *>(card->phys(addr, sizeof(uint32_t))) : nullptr;
}

void
bump (uint64_t addr)
{
    if (uint32_t *r = reg(addr)) {
        // Relaxed order is enough: the addition itself cannot be lost, and no other data is
        // published through the counter.
        std::atomic_ref<uint32_t>(*r).fetch_add(1, std::memory_order_relaxed);
    }
}

// Where the next error entry goes, shared by every process.
constexpr const char ERR_SECTION[] = "doorbell_errlog";

}    // namespace

void
db_count (uint16_t lif, bool host)
{
    bump(host ? DB_HOST_COUNT : DB_LOCAL_COUNT);
    // The scan goes on after a match, because several entries may watch the same LIF and each must
    // count. Entry 2, for example, starts at 0x520f41d0 and counts at 0x520f41e0.
    for (uint32_t i = 0; i < DB_LIF_ENTRIES; i++) {
        const uint64_t entry = DB_LIF_ENTRY_BASE + i * DB_LIF_ENTRY_STRIDE;
        const uint32_t *cfg = reg(entry);
        if (cfg == nullptr) {
            return;
        }
        const uint32_t w = std::atomic_ref<const uint32_t>(*cfg).load(std::memory_order_relaxed);
        // A word of 0x841 is valid and watches LIF 66, as 66 << 5 is 0x840.
        if ((w & DB_LIF_ENTRY_VALID) &&
            ((w >> DB_LIF_ENTRY_LIF_SHIFT) & DB_LIF_ENTRY_LIF_MASK) == lif) {
            bump(entry + DB_LIF_ENTRY_COUNT);
        }
    }
}

void
db_count_sched (bool set)
{
    bump(set ? DB_SCHED_SET_COUNT : DB_SCHED_CLEAR_COUNT);
}

void
db_error_log (uint16_t lif, uint8_t qtype, uint32_t qid, uint64_t flags)
{
    cardsim::card *card = cardsim::card::instance();
    auto *next = card ? static_cast<uint32_t *>(card->section(ERR_SECTION, sizeof(uint32_t)))
                      : nullptr;
    if (next == nullptr) {
        return;
    }
    // The shared index runs freely and is reduced modulo 16, so the 17th error overwrites entry 0.
    // Its wrap at 2^32 keeps the sequence intact, being a multiple of 16.
    const uint32_t i =
        std::atomic_ref<uint32_t>(*next).fetch_add(1, std::memory_order_relaxed) %
        DB_ERR_LOG_ENTRIES;
    // LIF 66 with type 1 packs as 66 << 3 | 1, or 529, placed from bit 33.
    const uint64_t entry = DB_ERR_VLD | uint64_t(qid) << DB_ERR_QID_SHIFT |
                           uint64_t(uint16_t(lif << 3 | (qtype & 7))) << DB_ERR_LIF_TYPE_SHIFT |
                           1ull << DB_ERR_CNT_SHIFT | flags;
    if (uint8_t *bytes = card->phys(DB_ERR_LOG_BASE + 8ull * i, sizeof(entry))) {
        std::atomic_ref<uint64_t>(*reinterpret_cast<uint64_t *>(bytes))
            .store(entry, std::memory_order_relaxed);
    }
}

}    // namespace doorbell
