// SRAM and TCAM entry images of the simulated chip, by table id and index,
// in a section of the simulated card: every process sees the same entries.
#pragma once

#include <cstdint>

#include "cardsim/card.hpp"
#include "sdk/sdk_ret.hpp"

namespace chipprog {

// The widest entry or TCAM row the chip takes.
constexpr uint32_t MAX_ENTRY_BITS = 512;

struct entry_slot_s {
    uint32_t table_id;
    uint32_t index;
    uint16_t bits;       // length of the image; 0 until written
    uint8_t used;
    uint8_t reserved;
    uint8_t image[MAX_ENTRY_BITS / 8];      // SRAM entry or TCAM x
    uint8_t image_y[MAX_ENTRY_BITS / 8];    // TCAM y
};

// An open-addressed table of slots keyed by (table id, index); slots are
// never freed, an entry is overwritten in place.
class entry_store {
public:
    constexpr entry_store(const char *section, uint32_t nslots) :
        section_(section), nslots_(nslots) {}

    // Runs fn(slot) under the chip's card lock, with the slot of the entry:
    // the existing one, else a new one when create is set, else null (also
    // when the store is full). Returns fn's result.
    template <typename Fn>
    sdk::sdk_ret_t access(uint32_t table_id, uint32_t index, bool create, Fn &&fn) const
    {
        cardsim::card *c = cardsim::card::instance();
        auto *slots = c ? static_cast<entry_slot_s *>(
                              c->section(section_, uint64_t(nslots_) * sizeof(entry_slot_s)))
                        : nullptr;
        int lock = c ? c->lock_find("chipprog") : -1;
        if (slots == nullptr || lock < 0 || !c->lock(lock)) {
            return sdk::SDK_RET_ERR;
        }
        sdk::sdk_ret_t ret = fn(probe(slots, table_id, index, create));
        c->unlock(lock);
        return ret;
    }

private:
    entry_slot_s *probe(entry_slot_s *slots, uint32_t table_id, uint32_t index,
                        bool create) const;

    const char *section_;
    uint32_t nslots_;    // a power of two
};

}    // namespace chipprog
