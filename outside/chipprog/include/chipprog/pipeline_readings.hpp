// For tests of the pipeline health check: the readings that the next
// asicpd_pipeline_status_get calls report, one set of all pipelines per
// call. Once the script is used up a call reports idle pipelines.
#pragma once

#include "sdk/asic/pd/asicpd.hpp"

namespace chipprog {

void pipeline_readings_push(const sdk::asic::pd::asic_pipeline_status_s (&readings)[
    sdk::asic::pd::ASICPD_NUM_PIPELINES]);
void pipeline_readings_clear(void);

// Forgets the script, the queue credits and the filter indexes.
void chip_state_clear(void);

}    // namespace chipprog
