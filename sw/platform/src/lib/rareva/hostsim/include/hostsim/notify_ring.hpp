// A host driver's side of a LIF's notify queue: it reads the card's 64-byte
// events off its ring slot after slot. The ring carries no colour: an event
// is new when its id is above the last one taken (the card's ids grow but
// may skip).
#pragma once

#include <cstdint>
#include <optional>

#include "hostsim/host_function.hpp"
#include "rareva/vorta_if.hpp"

namespace hostsim {

class notify_ring {
public:
    // Zeroes the ring (2^ring_size events), as a driver does before it
    // hands it over.
    notify_ring(host_function fn, uint64_t ring, uint8_t ring_size);

    // The event in the next slot when the card has posted one there.
    std::optional<vorta_notifyq_event> next(void);

    bool ring_cleared(void) const { return ring_cleared_; }

private:
    host_function fn_;
    uint64_t ring_;
    uint32_t entries_;
    uint32_t index_ = 0;
    uint64_t last_eid_ = 0;
    bool ring_cleared_;
};

}    // namespace hostsim
