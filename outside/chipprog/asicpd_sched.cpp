// Transmit scheduler map: each hardware LIF's queues are scheduled from a
// range of the chip's scheduler table. The table's owners live on the
// simulated card, so a restarted process can reserve the ranges that the
// one before it allocated.
#include <bit>
#include <utility>

#include "cardsim/card.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace sdk::asic::pd {

namespace {

using chipsim::call_e;
using chipsim::call_s;

// An entry's owner: 0 when free, else the hardware LIF id + 1, with
// RANGE_START on the first entry of an allocated range.
constexpr uint32_t RANGE_START = 0x80000000u;

// Runs fn(words) over a section of `count` 32-bit words on the card under
// the chip's card lock.
template <typename Fn>
sdk_ret_t
with_section (const char *name, uint32_t count, Fn &&fn)
{
    cardsim::card *c = cardsim::card::instance();
    auto *words = c ? static_cast<uint32_t *>(c->section(name, count * sizeof(uint32_t)))
                    : nullptr;
    int lock = c ? c->lock_find("chipprog") : -1;
    if (words == nullptr || lock < 0 || !c->lock(lock)) {
        return SDK_RET_ERR;
    }
    sdk_ret_t ret = fn(words);
    c->unlock(lock);
    return ret;
}

// Runs fn(owners) over the scheduler table's owners.
template <typename Fn>
sdk_ret_t
with_table (Fn &&fn)
{
    return with_section("chipprog.txsched", ASICPD_TX_SCHED_TABLE_ENTRIES, fn);
}

bool
in_table (uint32_t offset, uint32_t entries)
{
    return entries && offset < ASICPD_TX_SCHED_TABLE_ENTRIES &&
           entries <= ASICPD_TX_SCHED_TABLE_ENTRIES - offset;
}

// Whether [offset, offset + entries) is exactly a range allocated to the
// LIF.
bool
allocated_to (const uint32_t *owners, uint32_t hw_lif_id, uint32_t offset, uint32_t entries)
{
    if (!in_table(offset, entries) || owners[offset] != ((hw_lif_id + 1) | RANGE_START)) {
        return false;
    }
    for (uint32_t i = offset + 1; i < offset + entries; i++) {
        if (owners[i] != hw_lif_id + 1) {
            return false;
        }
    }
    uint32_t end = offset + entries;
    return end == ASICPD_TX_SCHED_TABLE_ENTRIES || owners[end] != hw_lif_id + 1;
}

// Each entry schedules up to 16 queues of one class of service.
uint64_t
entries_needed (const asicpd_scheduler_lif_params_s *p)
{
    return std::popcount(p->cos_bmp) * ((uint64_t(p->total_qcount) + 15) / 16);
}

call_s
sched_call (call_e call, const asicpd_scheduler_lif_params_s *p)
{
    call_s c{.call = call};
    if (p) {
        c.table_id = p->hw_lif_id;
        c.index = p->tx_sched_table_offset;
        c.length = p->tx_sched_num_table_entries;
    }
    return c;
}

bool
valid_params (const asicpd_scheduler_lif_params_s *p)
{
    return p && p->hw_lif_id < ASICPD_MAX_LIFS;
}

// A call that works only on a range allocated to the LIF before: OK for
// such a range, `refused` for any other.
sdk_ret_t
on_own_range (call_e call, const asicpd_scheduler_lif_params_s *params, sdk_ret_t refused)
{
    return chipsim::detail::serve(sched_call(call, params), [&](call_s &) {
        if (!valid_params(params)) {
            return SDK_RET_INVALID_ARG;
        }
        return with_table([&](uint32_t *owners) {
            return allocated_to(owners, params->hw_lif_id, params->tx_sched_table_offset,
                                params->tx_sched_num_table_entries)
                       ? SDK_RET_OK
                       : refused;
        });
    });
}

}    // namespace

sdk_ret_t
asicpd_tx_scheduler_map_reserve (asicpd_scheduler_lif_params_s *params)
{
    return on_own_range(call_e::TX_SCHED_RESERVE, params, SDK_RET_ENTRY_NOT_FOUND);
}

sdk_ret_t
asicpd_tx_scheduler_map_alloc (asicpd_scheduler_lif_params_s *params)
{
    call_s c = sched_call(call_e::TX_SCHED_ALLOC, params);
    if (params) {
        c.addr = params->total_qcount;
        c.mode = params->cos_bmp;
    }
    return chipsim::detail::serve(std::move(c), [&](call_s &) {
        if (!valid_params(params)) {
            return SDK_RET_INVALID_ARG;
        }
        uint64_t need = entries_needed(params);
        if (need > ASICPD_TX_SCHED_TABLE_ENTRIES) {
            return SDK_RET_NO_RESOURCE;
        }
        if (need == 0) {
            // Nothing to schedule: no range.
            params->tx_sched_table_offset = ASICPD_TX_SCHED_NO_OFFSET;
            params->tx_sched_num_table_entries = 0;
            return SDK_RET_OK;
        }
        return with_table([&](uint32_t *owners) {
            // First fit.
            for (uint32_t start = 0, run = 0; start + run < ASICPD_TX_SCHED_TABLE_ENTRIES;) {
                if (owners[start + run] != 0) {
                    start += run + 1;
                    run = 0;
                } else if (++run == need) {
                    owners[start] = (params->hw_lif_id + 1) | RANGE_START;
                    for (uint32_t i = start + 1; i < start + need; i++) {
                        owners[i] = params->hw_lif_id + 1;
                    }
                    params->tx_sched_table_offset = start;
                    params->tx_sched_num_table_entries = static_cast<uint32_t>(need);
                    return SDK_RET_OK;
                }
            }
            return SDK_RET_NO_RESOURCE;
        });
    });
}

sdk_ret_t
asicpd_tx_scheduler_map_program (asicpd_scheduler_lif_params_s *params)
{
    return on_own_range(call_e::TX_SCHED_PROGRAM, params, SDK_RET_INVALID_ARG);
}

sdk_ret_t
asicpd_sched_group_quiesce (uint32_t hw_lif_id, uint32_t group, sched_group_quiesce_op_e op,
                            uint32_t *out1, uint32_t *out2)
{
    call_s c{.call = call_e::SCHED_GROUP_QUIESCE, .table_id = hw_lif_id, .index = group,
             .mode = op};
    return chipsim::detail::serve(std::move(c), [&](call_s &rec) {
        bool known_op = op == SCHED_GROUP_QUIESCE_START || op == SCHED_GROUP_QUIESCE_STATUS ||
                        op == SCHED_GROUP_QUIESCE_STOP;
        if (hw_lif_id >= ASICPD_MAX_LIFS || group >= ASICPD_SCHED_GROUPS || !known_op ||
            (op == SCHED_GROUP_QUIESCE_STATUS && (out1 == nullptr || out2 == nullptr))) {
            return SDK_RET_INVALID_ARG;
        }
        // One word per hardware LIF, a bit per group that is quiesced.
        return with_section("chipprog.quiesce", ASICPD_MAX_LIFS, [&](uint32_t *quiesced) {
            uint32_t bit = 1u << group;
            if (op == SCHED_GROUP_QUIESCE_START) {
                quiesced[hw_lif_id] |= bit;
            } else if (op == SCHED_GROUP_QUIESCE_STOP) {
                quiesced[hw_lif_id] &= ~bit;
            }
            // The simulated scheduler drains at once: nothing stays pending.
            rec.addr = (quiesced[hw_lif_id] & bit) ? 1 : 0;
            rec.value = 0;
            if (out1 != nullptr) {
                *out1 = static_cast<uint32_t>(rec.addr);
            }
            if (out2 != nullptr) {
                *out2 = 0;
            }
            return SDK_RET_OK;
        });
    });
}

}    // namespace sdk::asic::pd
