/*
 * Reads the LIF's information block in a single read and prints it as text, so every value shown
 * comes from that one copy. Link status and speed are taken at fixed offsets, while the counters
 * are found by walking a table of names and offsets. If the read fails, only an error on stderr
 * appears.
 */
#include "lif_info_commands.hpp"

#include <array>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "odds/text.hpp"
#include "rareva/vorta_if.hpp"

namespace hostsimcmd {

namespace {

struct counter_s {
    const char *name;
    size_t offset;
};

// Stringizing the field makes the printed name match the struct member, so renaming a member
// changes the output.
#define COUNTER(field) {#field, offsetof(vorta_lif_stats, field)}
// Output follows this order, and a counter missing here is not printed.
constexpr counter_s COUNTERS[] = {
    COUNTER(rx_ucast_bytes),        COUNTER(rx_ucast_packets),      COUNTER(rx_mcast_bytes),
    COUNTER(rx_mcast_packets),      COUNTER(rx_bcast_bytes),        COUNTER(rx_bcast_packets),
    COUNTER(rx_ucast_drop_packets), COUNTER(rx_mcast_drop_packets), COUNTER(rx_bcast_drop_packets),
    COUNTER(rx_dma_error),          COUNTER(tx_ucast_bytes),        COUNTER(tx_ucast_packets),
    COUNTER(tx_mcast_bytes),        COUNTER(tx_mcast_packets),      COUNTER(tx_bcast_bytes),
    COUNTER(tx_bcast_packets),      COUNTER(tx_ucast_drop_packets), COUNTER(tx_mcast_drop_packets),
    COUNTER(tx_bcast_drop_packets), COUNTER(tx_dma_error),          COUNTER(rx_queue_disabled),
    COUNTER(rx_queue_empty),        COUNTER(rx_desc_fetch_error),   COUNTER(rx_desc_data_error),
    COUNTER(tx_queue_disabled),     COUNTER(tx_desc_fetch_error),   COUNTER(tx_desc_data_error),
};
#undef COUNTER

// Copies bytes because the block has no alignment guarantee for T; offset plus sizeof(T) must stay
// within the block.
template <typename T>
T
field_at (const uint8_t *block, size_t offset)
{
    T v;
    memcpy(&v, block + offset, sizeof(v));
    return v;
}

}    // namespace

bool
check_lif_stats (char **a, int)
{
    uint64_t lif;
    return strtou64_max(a[0], UINT16_MAX, &lif);
}

bool
run_lif_stats (driver_session &s, char **, int)
{
    std::array<uint8_t, VORTA_LIF_INFO_SIZE> info;
    if (!s.function().read(LIF_INFO_ADDR, info)) {
        fprintf(stderr, "hostsim: lif_stats: the LIF's information block cannot be read\n");
        return false;
    }
    printf("lif_stats link_status %u link_speed %" PRIu32 "\n",
           field_at<uint16_t>(info.data(), VORTA_LIF_INFO_LINK_STATUS_OFFSET),
           field_at<uint32_t>(info.data(), VORTA_LIF_INFO_LINK_SPEED_OFFSET));
    for (const counter_s &c : COUNTERS) {
        // Table offsets are relative to the stats area, so its base is added; each listed field
        // must be 64 bits wide.
        printf("  %s %" PRIu64 "\n", c.name,
               field_at<uint64_t>(info.data(), VORTA_LIF_INFO_STATS_OFFSET + c.offset));
    }
    return true;
}

}    // namespace hostsimcmd
