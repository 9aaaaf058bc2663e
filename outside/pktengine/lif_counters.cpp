/*
 * Sorts a frame by the first six bytes, its destination MAC, and returns a reference to a constant
 * record of counter offsets, so nothing is counted or copied here.
 */
#include "lif_counters.hpp"

#include <cstddef>

#include "rareva/vorta_if.hpp"

namespace pktengine {

namespace {

enum cast_e { UCAST, MCAST, BCAST };

cast_e
cast_of (const frame_t &frame)
{
    // A frame too short to hold a MAC goes with unicast, so the table index is valid for an empty
    // frame too.
    if (frame.size() < 6) {
        return UCAST;
    }
    bool all_ones = true;
    for (size_t i = 0; i < 6; i++) {
        all_ones = all_ones && frame[i] == 0xFF;
    }
    // Tested before the group bit, which a broadcast address also has set (0xFF & 1 is 1).
    if (all_ones) {
        return BCAST;
    }
    return (frame[0] & 1) ? MCAST : UCAST;
}

#define LIF_COUNTERS(dir, cast)                                                              \
    {uint32_t(offsetof(vorta_lif_stats, dir##_##cast##_bytes)),                              \
     uint32_t(offsetof(vorta_lif_stats, dir##_##cast##_packets)),                            \
     uint32_t(offsetof(vorta_lif_stats, dir##_##cast##_drop_packets))}

// Indexed by cast_e, so the order must stay unicast, multicast, broadcast.
constexpr lif_cast_counters_s RX[] = {LIF_COUNTERS(rx, ucast), LIF_COUNTERS(rx, mcast),
                                      LIF_COUNTERS(rx, bcast)};
constexpr lif_cast_counters_s TX[] = {LIF_COUNTERS(tx, ucast), LIF_COUNTERS(tx, mcast),
                                      LIF_COUNTERS(tx, bcast)};

#undef LIF_COUNTERS

}    // namespace

const lif_cast_counters_s &
lif_rx_counters (const frame_t &frame)
{
    return RX[cast_of(frame)];
}

const lif_cast_counters_s &
lif_tx_counters (const frame_t &frame)
{
    return TX[cast_of(frame)];
}

}    // namespace pktengine
