/*
 * Clears the ring once at construction, then takes events in slot order, moving on only when an
 * event's id is higher.
 */
#include "hostsim/notify_ring.hpp"

namespace hostsim {

notify_ring::notify_ring(host_function fn, uint64_t ring, uint8_t ring_size)
    : fn_(fn), ring_(ring), entries_(1u << ring_size)
{
    ring_cleared_ = fn_.zero(ring_, uint64_t(entries_) * sizeof(vorta_notifyq_event));
}

std::optional<vorta_notifyq_event>
notify_ring::next (void)
{
    vorta_notifyq_event event{};
    // A zeroed slot fails the id test, as last_eid_ starts at 0.
    if (!fn_.read(ring_ + uint64_t(index_) * sizeof(event),
                  {reinterpret_cast<uint8_t *>(&event), sizeof(event)}) ||
        event.eid <= last_eid_) {
        return std::nullopt;
    }
    last_eid_ = event.eid;
    index_ = (index_ + 1) % entries_;
    return event;
}

}    // namespace hostsim
