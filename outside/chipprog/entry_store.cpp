/*
 * Finds an entry's slot by hashing its table id and index and stepping onward, with wraparound, to
 * a match or the first unused slot.
 */
#include "entry_store.hpp"

namespace chipprog {

entry_slot_s *
entry_store::probe (entry_slot_s *slots, uint32_t table_id, uint32_t index, bool create) const
{
    uint32_t mask = nslots_ - 1;
    uint32_t h = (table_id * 0x9E3779B1u) ^ (index * 0x85EBCA77u);
    for (uint32_t i = 0; i < nslots_; i++) {
        entry_slot_s *s = &slots[(h + i) & mask];
        // Slots are never freed, so the first unused one proves the key absent.
        if (!s->used) {
            if (!create) {
                return nullptr;
            }
            s->table_id = table_id;
            s->index = index;
            s->bits = 0;
            s->used = 1;
            return s;
        }
        if (s->table_id == table_id && s->index == index) {
            return s;
        }
    }
    return nullptr;
}

}    // namespace chipprog
