#include "sdk/lib/pal/pal_doorbell.hpp"

#include <atomic>

#include "cardsim/card.hpp"
#include "sdk/lib/pal/pal_int.hpp"

namespace sdk::lib {

namespace {

// One armed word. bell is written once, when a slot is first taken, and is
// never taken back, so that a lookup's probe runs over every slot taken
// before; a disarmed word keeps its slot with msgaddr 0.
struct doorbell_s {
    uint64_t bell;
    uint64_t msgaddr;
    uint32_t msgdata;
    uint32_t rsvd;
};

// Open addressing over the words' pages: a device's page has one doorbell,
// and the devices' pages lie side by side, so that each takes its own slot.
constexpr uint32_t SLOTS = 4096;
constexpr const char SECTION[] = "pal_doorbells";
constexpr const char LOCK[] = "pal_doorbells";

struct table_s {
    doorbell_s slot[SLOTS];
};

uint32_t
home (uint64_t bell)
{
    return uint32_t((bell >> 12) % SLOTS);
}

// The card's table, or null.
table_s *
table (cardsim::card *card)
{
    return card ? static_cast<table_s *>(card->section(SECTION, sizeof(table_s))) : nullptr;
}

uint64_t
load (const uint64_t &v)
{
    return std::atomic_ref<const uint64_t>(v).load(std::memory_order_acquire);
}

void
store (uint64_t &v, uint64_t value)
{
    std::atomic_ref<uint64_t>(v).store(value, std::memory_order_release);
}

// The slot of the word, or null when it has none.
doorbell_s *
find (table_s *t, uint64_t bell)
{
    for (uint32_t i = 0, at = home(bell); i < SLOTS; i++, at = (at + 1) % SLOTS) {
        const uint64_t b = load(t->slot[at].bell);
        if (b == bell) {
            return &t->slot[at];
        }
        if (b == 0) {
            return nullptr;
        }
    }
    return nullptr;
}

// Sets the word's MSI, taking a slot for it when it has none; false when
// the table is full. msgaddr goes last: a host that reads it set reads the
// data that goes with it.
bool
set (table_s *t, uint64_t bell, uint64_t msgaddr, uint32_t msgdata)
{
    for (uint32_t i = 0, at = home(bell); i < SLOTS; i++, at = (at + 1) % SLOTS) {
        doorbell_s &s = t->slot[at];
        const uint64_t b = load(s.bell);
        if (b != bell && b != 0) {
            continue;
        }
        store(s.msgaddr, 0);
        std::atomic_ref<uint32_t>(s.msgdata).store(msgdata, std::memory_order_release);
        store(s.bell, bell);
        store(s.msgaddr, msgaddr);
        return true;
    }
    return false;
}

// fn under the table's cross-process lock, so that two owners never take
// the same free slot.
template <typename Fn>
bool
locked (cardsim::card *card, Fn fn)
{
    const int id = card->lock_find(LOCK);
    if (id < 0 || !card->lock(id)) {
        return false;
    }
    const bool ok = fn();
    card->unlock(id);
    return ok;
}

}    // namespace

bool
pal_doorbell_arm (uint64_t bell, uint64_t msgaddr, uint32_t msgdata)
{
    cardsim::card *card = cardsim::card::instance();
    table_s *t = table(card);
    if (t == nullptr || bell == 0) {
        return false;
    }
    return locked(card, [&] { return set(t, bell, msgaddr, msgdata); });
}

void
pal_doorbell_disarm (uint64_t bell, uint64_t msgaddr)
{
    cardsim::card *card = cardsim::card::instance();
    table_s *t = table(card);
    if (t == nullptr || bell == 0) {
        return;
    }
    locked(card, [&] {
        doorbell_s *s = find(t, bell);
        if (s != nullptr && load(s->msgaddr) == msgaddr) {
            store(s->msgaddr, 0);
        }
        return true;
    });
}

bool
pal_doorbell_written (uint64_t addr)
{
    static cardsim::card *const card = cardsim::card::instance();
    static table_s *const t = table(card);
    const doorbell_s *s = t && addr ? find(t, addr) : nullptr;
    const uint64_t msgaddr = s ? load(s->msgaddr) : 0;
    if (msgaddr == 0) {
        return false;
    }
    const uint32_t msgdata =
        std::atomic_ref<const uint32_t>(s->msgdata).load(std::memory_order_acquire);
    return pal_int_fire_msi(msgaddr, msgdata) == 0;
}

}    // namespace sdk::lib
