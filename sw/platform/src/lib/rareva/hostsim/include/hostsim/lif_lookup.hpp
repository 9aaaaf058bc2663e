// What a driver in its own process needs to know of its function that the
// host interface does not tell it: the hardware LIF id under which the
// card reaches the function's host memory (the function's own translation
// on the host), from the card's PCIe device table; and, for a driver that
// rings through the queue state rather than over the bus, where a queue's
// state lies, from the chip's LIF queue-state map.
#pragma once

#include <cstdint>
#include <optional>

namespace hostsim {

// The first LIF of the function whose BAR holds the device-command page at
// that card address, or of the function at bdf behind the port.
std::optional<uint32_t> lif_base_of_page(uint64_t page_card_addr);
std::optional<uint32_t> lif_base_of_bdf(int port, uint16_t bdf);

// The card address of queue qid's state of hw_type; none when the map does
// not describe it.
std::optional<uint64_t> mapped_qstate_addr(uint32_t hw_lif, uint8_t hw_type, uint32_t qid);

}    // namespace hostsim
