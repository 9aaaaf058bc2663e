// What the card memory layout's fuzz targets share: a partition's regions
// and the check that they lie in memory and apart.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/support.hpp"
#include "sdk/platform.hpp"
#include "sdk/platform/utils/mpartition.hpp"
#include "sdk/trace.hpp"

namespace fuzz {

// The partition's region table, in its order.
inline std::vector<sdk::platform::utils::mpartition_region_t *>
regions_of (sdk::platform::utils::mpartition &mp)
{
    using region_t = sdk::platform::utils::mpartition_region_t;
    std::vector<region_t *> all;
    mp.walk(
        [](region_t *reg, void *ctxt) {
            static_cast<std::vector<region_t *> *>(ctxt)->push_back(reg);
            return false;
        },
        &all);
    expect(all.size() == mp.num_regions());
    return all;
}

// Each region's chip addresses end at or below the last one, which is
// INVALID_MEM_ADDRESS, and no two regions share a byte.
inline void
expect_in_memory_and_apart (std::vector<const sdk::platform::utils::mpartition_region_t *> regions)
{
    const uint64_t room = sdk::platform::utils::INVALID_MEM_ADDRESS - sdk::platform::HBM_BASE_ADDR;
    for (const auto *reg : regions) {
        expect(reg->start_offset <= room && reg->size <= room - reg->start_offset);
    }
    std::sort(regions.begin(), regions.end(), [](const auto *a, const auto *b) {
        return a->start_offset < b->start_offset;
    });
    for (size_t i = 1; i < regions.size(); i++) {
        expect(regions[i - 1]->start_offset + regions[i - 1]->size <= regions[i]->start_offset);
    }
}

}    // namespace fuzz
