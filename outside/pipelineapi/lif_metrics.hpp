// The LIF statistics table of the metrics segment.
#pragma once

namespace api {

// The handle of the metrics table "Lif" (an HBM table: each LIF's row is
// read from its statistics block in card memory), created from the schema
// "lif_metrics.json" in the directory METRICS_CONFIG_PATH names; null, with
// a log line, when that variable is unset.
void *lif_metrics_table(void);

}    // namespace api
