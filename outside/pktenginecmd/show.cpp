/*
 * Prints the engine's counters as text: a line for each port, a line for each drop reason, then
 * completions and interrupts. Each value is fetched by a separate relaxed atomic load, so single
 * numbers are whole while an engine is counting, but together they are no snapshot of one moment.
 */
#include "show.hpp"

#include <cinttypes>

namespace pktengine {

namespace {

uint64_t
read_counter (const uint64_t &c)
{
    return __atomic_load_n(&c, __ATOMIC_RELAXED);
}

}    // namespace

void
show_counters (const engine_counters_s &c, FILE *out)
{
    // Index 0 holds port 1, hence p + 1 in the output.
    for (uint32_t p = 0; p < ENGINE_PORTS; p++) {
        fprintf(out,
                "port %u: rx %" PRIu64 " packets %" PRIu64 " bytes, tx %" PRIu64
                " packets %" PRIu64 " bytes\n",
                p + 1, read_counter(c.port_rx_packets[p]), read_counter(c.port_rx_bytes[p]),
                read_counter(c.port_tx_packets[p]), read_counter(c.port_tx_bytes[p]));
    }
    for (uint32_t r = 0; r < DROP_REASONS; r++) {
        fprintf(out, "drop %s %" PRIu64 "\n", DROP_REASON_NAMES[r], read_counter(c.drops[r]));
    }
    fprintf(out, "completions tx %" PRIu64 " rx %" PRIu64 "\n", read_counter(c.tx_completions),
            read_counter(c.rx_completions));
    fprintf(out, "interrupts %" PRIu64 "\n", read_counter(c.interrupts));
}

}    // namespace pktengine
