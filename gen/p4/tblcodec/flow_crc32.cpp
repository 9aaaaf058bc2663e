// The public flow CRC functions, each through the fastest path this
// processor has (flow_crc32_paths.hpp), chosen once on first use.
#include "ftl/flow_crc32.hpp"

#include <algorithm>

#include "flow_crc32_paths.hpp"

namespace sdk::table {

namespace {

// Fastest first, each architecture's from its own file; the tables, which
// every processor runs, close the list, so the search below always ends on one.
constexpr const flow_crc32_path_s *PATHS[] = {
#if defined(__x86_64__)
    &FLOW_CRC32_VPCLMUL512, &FLOW_CRC32_VPCLMUL256, &FLOW_CRC32_PCLMUL,
#elif defined(__aarch64__)
    &FLOW_CRC32_PMULL,
#endif
    &FLOW_CRC32_TABLES,
};

const flow_crc32_path_s &
chosen (void)
{
    static const flow_crc32_path_s &path = **std::ranges::find_if(
        PATHS, [](const flow_crc32_path_s *p) { return p->supported(); });
    return path;
}

}    // namespace

std::span<const flow_crc32_path_s *const>
flow_crc32_paths (void)
{
    return PATHS;
}

const flow_crc32_path_s &
flow_crc32_chosen_path (void)
{
    return chosen();
}

uint32_t
flow_crc32_table (const uint8_t *data, size_t len)
{
    return flow_crc32_slice8(0, data, len);
}

uint32_t
flow_crc32 (const uint8_t *data, size_t len)
{
    return chosen().forward(data, len);
}

uint32_t
flow_crc32_reversed (const uint8_t *data, size_t len)
{
    return chosen().reversed(data, len);
}

}    // namespace sdk::table
