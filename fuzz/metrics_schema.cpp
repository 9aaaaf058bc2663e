// A metrics schema file, read for an HBM and an SW table; a malformed file
// throws.
#include <cstdint>
#include <exception>

#include "fuzz/support.hpp"
#include "sdk/lib/metrics/metrics.hpp"

using namespace sdk::metrics;

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    const std::string path = fuzz::scratch_file(data, size, "schema.json");
    try {
        for (const counter_ &c : schema_file_counters(path, "Lif", HBM)) {
            fuzz::expect(c.type == (c.name == "RESERVED" ? METRICS_COUNTER_RSVD64
                                                         : METRICS_COUNTER_POINTER64));
        }
        for (const counter_ &c : schema_file_counters(path, "Lif", SW)) {
            fuzz::expect(c.type == METRICS_COUNTER_VALUE64);
        }
    } catch (const std::exception &) {
    }
    return 0;
}
