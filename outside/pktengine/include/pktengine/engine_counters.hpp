// The packet engine's own counters, in a section of the card image so that
// `pktengine --show` reads what a running engine counts: frames and bytes
// per front-panel port both ways, frames dropped by reason, completions
// written and interrupts raised.
#pragma once

#include <cstdint>

namespace pktengine {

constexpr uint32_t ENGINE_PORTS = 8;    // front-panel ports 1 to 8

enum drop_reason_e : uint32_t {
    DROP_NO_DESTINATION,      // the tables sent the frame nowhere
    DROP_OFFLOAD,             // the transmit offload could not be done
    DROP_NO_UPLINK,           // sent to a port without an uplink attached
    DROP_UPLINK_SEND,         // the uplink refused the frame
    DROP_UNKNOWN_LIF,         // sent to a LIF without queue states
    DROP_RX_QUEUE_DISABLED,
    DROP_RX_QUEUE_EMPTY,
    DROP_RX_DESC_ERROR,       // bad buffer or frame longer than it
    DROP_TX_DESC_ERROR,       // bad descriptor address or SG count
    DROP_REASONS,
};

// The names --show prints, in drop_reason_e order.
constexpr const char *DROP_REASON_NAMES[DROP_REASONS] = {
    "no_destination",    "offload",        "no_uplink",
    "uplink_send",       "unknown_lif",    "rx_queue_disabled",
    "rx_queue_empty",    "rx_desc_error",  "tx_desc_error",
};

struct engine_counters_s {
    uint64_t port_rx_packets[ENGINE_PORTS];
    uint64_t port_rx_bytes[ENGINE_PORTS];
    uint64_t port_tx_packets[ENGINE_PORTS];
    uint64_t port_tx_bytes[ENGINE_PORTS];
    uint64_t drops[DROP_REASONS];
    uint64_t tx_completions;
    uint64_t rx_completions;
    uint64_t interrupts;
};

constexpr char ENGINE_COUNTERS_SECTION[] = "pktengine-counters";

// The section in the card image (made when missing); null without a card.
engine_counters_s *engine_counters_section(void);

// Adds n to a counter that another process may read at the same time.
inline void
counter_add (uint64_t *counter, uint64_t n)
{
    __atomic_fetch_add(counter, n, __ATOMIC_RELAXED);
}

}    // namespace pktengine
