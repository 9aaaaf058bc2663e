// The versions of the persistent records. The device manager's
// module_version holds two of them: the low half is the version of the
// records this process writes, the high half the version of the records it
// restores. Records whose versions differ in the upper 16 bits have
// different layouts and are converted.
#pragma once

#include <cstdint>

namespace sdk::types {

struct module_version_s {
    uint16_t minor;    // bits 0-15
    uint16_t major;    // bits 16-31

    static constexpr module_version_s of(uint32_t version)
    {
        return {uint16_t(version & 0xFFFF), uint16_t(version >> 16)};
    }
    constexpr bool same_layout(module_version_s other) const { return major == other.major; }
};

// The version this process writes and the one it restores.
constexpr module_version_s module_version_current(uint64_t module_version)
{
    return module_version_s::of(uint32_t(module_version));
}
constexpr module_version_s module_version_previous(uint64_t module_version)
{
    return module_version_s::of(uint32_t(module_version >> 32));
}

}    // namespace sdk::types
