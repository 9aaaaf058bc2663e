// The scheduled bits: an open-addressed table of queues in a card section.
// A queue keeps the slot it first took; its bit is set and cleared in place.
#include "doorbell/db_sched.hpp"

#include <atomic>

#include "cardsim/card.hpp"
#include "doorbell/db_block.hpp"
#include "doorbell/db_notice.hpp"

namespace doorbell {

namespace {

constexpr uint32_t SLOTS = 1u << 16;
constexpr const char SECTION[] = "doorbell_sched";

struct slot_s {
    uint64_t key;    // 0: free; else the queue's key
    uint32_t scheduled;
    uint32_t rsvd;
};

struct table_s {
    slot_s slot[SLOTS];
};

uint64_t
key_of (uint16_t lif, uint8_t qtype, uint32_t qid)
{
    return 1ull << 63 | uint64_t(lif) << 35 | uint64_t(qtype & 7) << 32 | qid;
}

table_s *
table (void)
{
    cardsim::card *card = cardsim::card::instance();
    return card ? static_cast<table_s *>(card->section(SECTION, sizeof(table_s))) : nullptr;
}

// The queue's slot; with take, a free one is claimed for it. Null when it
// has none (or the table is full).
slot_s *
find (uint64_t key, bool take)
{
    table_s *t = table();
    if (t == nullptr) {
        return nullptr;
    }
    const uint32_t home = uint32_t((key * 0x9e3779b97f4a7c15ull) >> 48) % SLOTS;
    for (uint32_t i = 0; i < SLOTS; i++) {
        slot_s &s = t->slot[(home + i) % SLOTS];
        std::atomic_ref<uint64_t> k(s.key);
        uint64_t seen = k.load(std::memory_order_acquire);
        if (seen == 0 && take && k.compare_exchange_strong(seen, key)) {
            return &s;
        }
        if (seen == key) {
            return &s;
        }
        if (seen == 0) {
            return nullptr;
        }
    }
    return nullptr;
}

}    // namespace

bool
db_sched_set (uint16_t lif, uint8_t qtype, uint32_t qid)
{
    slot_s *s = find(key_of(lif, qtype, qid), true);
    if (s) {
        std::atomic_ref<uint32_t>(s->scheduled).store(1, std::memory_order_release);
    }
    db_count_sched(true);
    db_notice_send(lif, qtype, qid);
    return s != nullptr;
}

void
db_sched_clear (uint16_t lif, uint8_t qtype, uint32_t qid)
{
    if (slot_s *s = find(key_of(lif, qtype, qid), false)) {
        std::atomic_ref<uint32_t>(s->scheduled).store(0, std::memory_order_release);
    }
    db_count_sched(false);
}

bool
db_sched_get (uint16_t lif, uint8_t qtype, uint32_t qid)
{
    const slot_s *s = find(key_of(lif, qtype, qid), false);
    return s && std::atomic_ref<const uint32_t>(s->scheduled).load(std::memory_order_acquire);
}

}    // namespace doorbell
