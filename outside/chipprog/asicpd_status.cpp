// Pipeline readings, and the traffic manager's queue credits and the memory
// cache's reserved filter indexes, which a restarted process restores.
#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "chipprog/pipeline_readings.hpp"
#include "chipsim/chipsim.hpp"
#include "sdk/asic/pd/asicpd.hpp"

namespace sdk::asic::pd {

namespace {

using chipsim::call_e;
using chipsim::call_s;
using readings_t = std::array<asic_pipeline_status_s, ASICPD_NUM_PIPELINES>;

struct pipeline_s {
    const char *name;
    uint32_t stages;
};
// Indexed by the pipeline number that both lookups below take. Every count equals
// ASICPD_MAX_STAGES, so the per-stage xoff arrays have one element for each stage.
constexpr pipeline_s pipelines[ASICPD_NUM_PIPELINES] = {
    {"ingress", 8}, {"egress", 8}, {"rxdma", 8}, {"txdma", 8}, {"sxdma", 8},
};

// What the chip holds between calls; the process's own.
struct chip_state_s {
    // Guards the three members below. Each function that touches them holds it once, as std::mutex
    // is not recursive.
    std::mutex mutex;
    // Oldest set first: pipeline_readings_push appends at the back, and each valid
    // asicpd_pipeline_status_get takes one from the front.
    std::deque<readings_t> script;
    // One list per direction, empty until a restore fills it. Restore refuses more than
    // ASICPD_MAX_QUEUE_CREDITS entries, so a held list fits the queues array of a
    // port_queue_credit_s.
    std::vector<port_queue_credit_entry_s> credits[ASICPD_QUEUE_DIRECTIONS];
    std::vector<int32_t> filter_indexes;
};

chip_state_s &
chip (void)
{
    // Built on the first call, so it exists even when another file's static initializer pushes
    // readings; C++ makes that first construction thread-safe.
    static chip_state_s s;
    return s;
}

// Copies the caller's bytes for the call record only while logging is on; a null p gives an empty
// vector instead of a read through it.
std::vector<uint8_t>
logged_bytes (const void *p, size_t n)
{
    auto *b = static_cast<const uint8_t *>(p);
    return chipsim::detail::logging() && p ? std::vector<uint8_t>(b, b + n)
                                           : std::vector<uint8_t>();
}

}    // namespace

const char *
asicpd_pipeline_name (uint32_t pipeline)
{
    return pipeline < ASICPD_NUM_PIPELINES ? pipelines[pipeline].name : nullptr;
}

uint32_t
asicpd_pipeline_stage_count (uint32_t pipeline)
{
    return pipeline < ASICPD_NUM_PIPELINES ? pipelines[pipeline].stages : 0;
}

// status must point to ASICPD_NUM_PIPELINES elements, since the loop fills one for each pipeline.
// Null is refused before the script is touched, so it uses up no readings.
sdk_ret_t
asicpd_pipeline_status_get (asic_pipeline_status_s *status)
{
    return chipsim::detail::serve(call_s{.call = call_e::PIPELINE_STATUS_GET}, [&](call_s &) {
        if (status == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        // Zeroed, so an empty script yields all-zero times, packet counts and xoff values.
        readings_t r{};
        {
            // The braces drop the lock before the caller's memory is written; r is a private copy
            // by then.
            std::lock_guard<std::mutex> guard(chip().mutex);
            if (!chip().script.empty()) {
                r = chip().script.front();
                chip().script.pop_front();
            }
        }
        // Only the readings are the chip's; the caller's counters stay.
        for (uint32_t n = 0; n < ASICPD_NUM_PIPELINES; n++) {
            status[n].time = r[n].time;
            status[n].sop_in = r[n].sop_in;
            status[n].eop_out = r[n].eop_out;
            memcpy(status[n].xoff_in, r[n].xoff_in, sizeof(r[n].xoff_in));
            memcpy(status[n].xoff_out, r[n].xoff_out, sizeof(r[n].xoff_out));
        }
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_quiesce_queue_credits_read (uint32_t direction, port_queue_credit_s *credits)
{
    call_s c{.call = call_e::QUEUE_CREDITS_READ, .index = direction};
    return chipsim::detail::serve(std::move(c), [&](call_s &rec) {
        if (direction >= ASICPD_QUEUE_DIRECTIONS || credits == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(chip().mutex);
        const auto &held = chip().credits[direction];
        // The count offers room; the chip fills no more than that.
        if (held.size() > credits->num_queues) {
            // With 3 credits held and room for 2, the call ends here and num_queues stays 2; with
            // room for 64 it copies 3 and sets num_queues to 3.
            return SDK_RET_NO_RESOURCE;
        }
        std::copy(held.begin(), held.end(), credits->queues);
        credits->num_queues = rec.length = static_cast<uint32_t>(held.size());
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_quiesce_queue_credits_restore (uint32_t direction, port_queue_credit_s *credits)
{
    call_s c{.call = call_e::QUEUE_CREDITS_RESTORE, .index = direction};
    // The bytes are copied before the checks in the lambda run, so the bound is tested here too; a
    // larger count would read past queues.
    if (credits && credits->num_queues <= ASICPD_MAX_QUEUE_CREDITS) {
        c.length = credits->num_queues;
        c.data = logged_bytes(credits->queues, credits->num_queues * sizeof(*credits->queues));
    }
    return chipsim::detail::serve(std::move(c), [&](call_s &) {
        if (direction >= ASICPD_QUEUE_DIRECTIONS || credits == nullptr ||
            credits->num_queues > ASICPD_MAX_QUEUE_CREDITS) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(chip().mutex);
        // Replaces the whole list of this direction; num_queues 0 empties it.
        chip().credits[direction].assign(credits->queues, credits->queues + credits->num_queues);
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_mem_cache_region_filter_index_read (int32_t *indexes, uint32_t *count)
{
    return chipsim::detail::serve(call_s{.call = call_e::FILTER_INDEX_READ}, [&](call_s &rec) {
        if (indexes == nullptr || count == nullptr) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(chip().mutex);
        const auto &held = chip().filter_indexes;
        if (held.size() > *count) {
            return SDK_RET_NO_RESOURCE;
        }
        std::copy(held.begin(), held.end(), indexes);
        *count = rec.length = static_cast<uint32_t>(held.size());
        return SDK_RET_OK;
    });
}

sdk_ret_t
asicpd_mem_cache_region_filter_index_restore (int32_t *indexes, uint32_t count)
{
    call_s c{.call = call_e::FILTER_INDEX_RESTORE, .length = count};
    // The record keeps the length even of a count refused below, but bytes are copied only within
    // the bound.
    if (count <= ASICPD_MAX_FILTER_INDEXES) {
        c.data = logged_bytes(indexes, count * sizeof(int32_t));
    }
    return chipsim::detail::serve(std::move(c), [&](call_s &) {
        // A null pointer passes with count 0, which empties the held list.
        if ((indexes == nullptr && count) || count > ASICPD_MAX_FILTER_INDEXES) {
            return SDK_RET_INVALID_ARG;
        }
        std::lock_guard<std::mutex> guard(chip().mutex);
        chip().filter_indexes.assign(indexes, indexes + count);
        return SDK_RET_OK;
    });
}

}    // namespace sdk::asic::pd

namespace chipprog {

void
pipeline_readings_push (const sdk::asic::pd::asic_pipeline_status_s (
    &readings)[sdk::asic::pd::ASICPD_NUM_PIPELINES])
{
    sdk::asic::pd::readings_t r;
    std::copy(std::begin(readings), std::end(readings), r.begin());
    std::lock_guard<std::mutex> guard(sdk::asic::pd::chip().mutex);
    sdk::asic::pd::chip().script.push_back(r);
}

void
pipeline_readings_clear (void)
{
    std::lock_guard<std::mutex> guard(sdk::asic::pd::chip().mutex);
    sdk::asic::pd::chip().script.clear();
}


void
chip_state_clear (void)
{
    // One lock spans all three, so no other thread sees the state half cleared.
    std::lock_guard<std::mutex> guard(sdk::asic::pd::chip().mutex);
    sdk::asic::pd::chip().script.clear();
    for (auto &held : sdk::asic::pd::chip().credits) {
        held.clear();
    }
    sdk::asic::pd::chip().filter_indexes.clear();
}

}    // namespace chipprog
