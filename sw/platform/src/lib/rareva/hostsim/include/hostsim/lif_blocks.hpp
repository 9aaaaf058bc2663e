// The copies a LIF keeps of its blocks in its driver's memory: the 64-byte
// status block and the 1024-byte statistics block, at the host addresses
// the driver gave at LIF_INIT. Read as the card last copied them.
#pragma once

#include <array>
#include <cstdint>

#include "hostsim/host_function.hpp"

namespace hostsim {

constexpr uint32_t LIF_STATUS_SIZE = 64;
constexpr uint32_t LIF_STATS_SIZE = 1024;

using lif_status_copy = std::array<uint8_t, LIF_STATUS_SIZE>;
using lif_stats_copy = std::array<uint8_t, LIF_STATS_SIZE>;

// False when the address is none.
inline bool
read_lif_status (const host_function &fn, uint64_t addr, lif_status_copy *out)
{
    return fn.read(addr, *out);
}

inline bool
read_lif_stats (const host_function &fn, uint64_t addr, lif_stats_copy *out)
{
    return fn.read(addr, *out);
}

}    // namespace hostsim
