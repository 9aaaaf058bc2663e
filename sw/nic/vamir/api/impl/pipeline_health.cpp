// The health check of the packet pipelines: a pipeline is unhealthy when
// it has made no progress for several checks while one of its stages has
// been in xoff for several checks. The counters live beside the readings
// and carry over from one check to the next.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "api/impl/pipeline_impl.hpp"
#include "impl_trace.hpp"
#include "sdk/trace.hpp"

namespace api::impl {

using sdk::asic::pd::asic_pipeline_status_s;
using sdk::asic::pd::ASICPD_MAX_STAGES;
using sdk::asic::pd::ASICPD_NUM_PIPELINES;

asic_pipeline_status_s pipeline_impl::curr_pipeline_status_[ASICPD_NUM_PIPELINES];
asic_pipeline_status_s pipeline_impl::prev_pipeline_status_[ASICPD_NUM_PIPELINES];

namespace {

// Checks in a row without progress, and with a stage in xoff, after which
// the pipeline counts as stalled and the stage as blocked.
constexpr uint32_t STALL_CHECKS = 5;
constexpr uint32_t XOFF_CHECKS = 5;
// A stage's xoff value from which it counts as in xoff.
constexpr uint32_t XOFF_LIMIT = 100;

// "[2026-01-31 12:00:00.042]": when a reading was taken, for the logs.
struct time_text_s {
    char text[30];

    explicit time_text_s(const timespec &t)
    {
        struct tm local = {};
        localtime_r(&t.tv_sec, &local);
        size_t n = strftime(text, sizeof(text), "[%Y-%m-%d %H:%M:%S", &local);
        snprintf(text + n, sizeof(text) - n, ".%03lu]",
                 static_cast<unsigned long>(t.tv_nsec) / 1000000);
    }
};

bool
processing (const asic_pipeline_status_s &prev, const asic_pipeline_status_s &curr)
{
    return curr.sop_in != prev.sop_in || curr.eop_out != prev.eop_out;
}

// Counts one more check without progress; true once the pipeline stalls.
bool
stalled (uint32_t pipe, const asic_pipeline_status_s &prev, asic_pipeline_status_s &curr)
{
    if (processing(prev, curr)) {
        curr.not_processing_count = 0;
        return false;
    }
    if (++curr.not_processing_count < STALL_CHECKS) {
        return false;
    }
    SDK_TRACE_VERBOSE("%s pipeline not processing PHVs, (%s, 1st stage num_sop_in %lu, last "
                      "stage num_eop_out %lu), (%s, 1ststage num_sop_in %lu, last stage "
                      "num_eop_out %lu)",
                      sdk::asic::pd::asicpd_pipeline_name(pipe), time_text_s(prev.time).text,
                      prev.sop_in, prev.eop_out, time_text_s(curr.time).text, curr.sop_in,
                      curr.eop_out);
    return true;
}

// Counts the stages in xoff; true when one has been for long enough. Every
// stage is counted, also after one has reached the limit.
bool
xoff_detected (uint32_t pipe, const asic_pipeline_status_s &prev, asic_pipeline_status_s &curr)
{
    uint32_t stages = sdk::asic::pd::asicpd_pipeline_stage_count(pipe);
    bool xoff = false;
    for (uint32_t s = 0; s < stages && s < ASICPD_MAX_STAGES; s++) {
        if (curr.xoff_in[s] < XOFF_LIMIT && curr.xoff_out[s] < XOFF_LIMIT) {
            curr.xoff_count[s] = 0;
            continue;
        }
        if (++curr.xoff_count[s] >= XOFF_CHECKS) {
            xoff = true;
            SDK_TRACE_VERBOSE("%s pipeline stage %u xoff detected, (%s, xoff in %u, xoff out "
                              "%u), (%s, xoff in %u, xoff out %u)",
                              sdk::asic::pd::asicpd_pipeline_name(pipe), s,
                              time_text_s(prev.time).text, prev.xoff_in[s], prev.xoff_out[s],
                              time_text_s(curr.time).text, curr.xoff_in[s], curr.xoff_out[s]);
        }
    }
    return xoff;
}

}    // namespace

bool
pipeline_impl::is_pipeline_healthy (uint8_t pipe_mask)
{
    sdk::sdk_ret_t ret = sdk::asic::pd::asicpd_pipeline_status_get(curr_pipeline_status_);
    if (ret != sdk::SDK_RET_OK) {
        IMPL_TRACE_ERR("Failed to get pipeline status, err %u", ret);
        return false;
    }
    bool healthy = true;
    for (uint32_t n = 0; n < ASICPD_NUM_PIPELINES; n++) {
        if ((pipe_mask & (1u << n)) == 0) {
            continue;
        }
        asic_pipeline_status_s &curr = curr_pipeline_status_[n];
        const asic_pipeline_status_s &prev = prev_pipeline_status_[n];
        // Both are counted on every check, whatever the other says.
        bool stall = stalled(n, prev, curr);
        bool xoff = xoff_detected(n, prev, curr);
        if (stall && xoff) {
            healthy = false;
            // The next verdict needs as many checks again.
            curr.not_processing_count = 0;
            memset(curr.xoff_count, 0, sizeof(curr.xoff_count));
        }
    }
    memcpy(prev_pipeline_status_, curr_pipeline_status_, sizeof(prev_pipeline_status_));
    return healthy;
}

}    // namespace api::impl
