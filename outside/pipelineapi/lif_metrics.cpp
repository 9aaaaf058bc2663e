/*
 * Makes the LIF statistics table only when the environment variable for the metrics configuration
 * is present. Only its presence is tested, so an empty value still goes on to create the table.
 */
#include "lif_metrics.hpp"

#include <cstdlib>

#include "sdk/lib/metrics/metrics.hpp"
#include "sdk/trace.hpp"

namespace api {

namespace {

constexpr const char *LIF_TABLE = "Lif";
constexpr const char *LIF_SCHEMA = "lif_metrics.json";

}    // namespace

void *
lif_metrics_table (void)
{
    if (getenv(sdk::metrics::METRICS_CONFIG_PATH_ENV) == nullptr) {
        SDK_TRACE_INFO("%s is not set: LIF statistics are not published",
                       sdk::metrics::METRICS_CONFIG_PATH_ENV);
        return nullptr;
    }
    sdk::metrics::schema_t schema{LIF_TABLE, sdk::metrics::HBM, LIF_SCHEMA};
    return sdk::metrics::create(&schema);
}

}    // namespace api
