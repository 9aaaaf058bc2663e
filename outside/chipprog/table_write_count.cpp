// The per-table write counters, in a section of the card image shared by
// every process; advanced atomically, as HBM writes take no card lock.
#include "sdk/asic/pd/table_write_count.hpp"

#include <atomic>

#include "cardsim/card.hpp"
#include "table_write_count_advance.hpp"

namespace sdk::asic::pd {

namespace {

uint64_t *
counters (void)
{
    cardsim::card *c = cardsim::card::instance();
    return c ? static_cast<uint64_t *>(c->section(
                   "chipprog.table_writes", ASICPD_TABLE_WRITE_COUNTERS * sizeof(uint64_t)))
             : nullptr;
}

}    // namespace

uint64_t
asicpd_table_write_count (uint32_t tableid)
{
    uint64_t *c = counters();
    if (c == nullptr || tableid >= ASICPD_TABLE_WRITE_COUNTERS) {
        return 0;
    }
    return std::atomic_ref<uint64_t>(c[tableid]).load(std::memory_order_acquire);
}

void
table_write_count_advance (uint32_t tableid)
{
    uint64_t *c = counters();
    if (c != nullptr && tableid < ASICPD_TABLE_WRITE_COUNTERS) {
        std::atomic_ref<uint64_t>(c[tableid]).fetch_add(1, std::memory_order_acq_rel);
    }
}

}    // namespace sdk::asic::pd
