// The operational log regions' configuration file, read for a few region
// names; a value that is no number, or a malformed file, throws.
#include <cstdint>
#include <exception>

#include "fuzz/support.hpp"
#include "sdk/lib/operd/region.hpp"

extern "C" int
LLVMFuzzerTestOneInput (const uint8_t *data, size_t size)
{
    const std::string path = fuzz::scratch_file(data, size, "operd-regions.json");
    for (const char *name : {"event", "log", ""}) {
        try {
            const sdk::operd::region_config_s config = sdk::operd::region_config(path, name);
            fuzz::expect(config.chunk_count >= 0 &&
                         config.chunk_count <= sdk::operd::CHUNK_COUNT_MAX);
        } catch (const std::exception &) {
        }
    }
    return 0;
}
