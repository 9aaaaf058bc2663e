// Kinds of platform the device software runs on, and where card memory
// lies in the card's physical address space.
#pragma once

#include <cstdint>

namespace sdk::platform {

enum platform_type_t : uint32_t {
    PLATFORM_TYPE_NONE = 0,
    PLATFORM_TYPE_SIM = 1,
    PLATFORM_TYPE_HAPS = 2,
    PLATFORM_TYPE_HW = 3,
    PLATFORM_TYPE_MOCK = 4,
    PLATFORM_TYPE_ZEBU = 5,
    // a further platform mode of the pipeline configuration
    PLATFORM_TYPE_RTL = 6,
};

// Card memory (HBM) starts here in the physical address space.
constexpr uint64_t HBM_BASE_ADDR = 0xC0000000ull;

}    // namespace sdk::platform
