// Which of the LIF's counters (vorta_lif_stats) a frame counts in, by its
// destination MAC: unicast, multicast or broadcast, each way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pktengine/frames.hpp"

namespace pktengine {

struct lif_cast_counters_s {
    uint32_t bytes, packets, drop_packets;    // offsets in vorta_lif_stats
};

// The receive or transmit counters of the frame's kind of destination.
const lif_cast_counters_s &lif_rx_counters(const frame_t &frame);
const lif_cast_counters_s &lif_tx_counters(const frame_t &frame);

// The LIF's block in the "lif_stats" region, as the agent lays it out.
constexpr uint64_t LIF_STATS_BLOCK_SIZE = 1024;

}    // namespace pktengine
