/*
 * Drives a command ring and its completion ring in host memory through two indices and a colour
 * bit. post writes the command at p_index_ and rings the doorbell, wait_completion polls the slot
 * at c_index_, and run does one after the other. Both indices stay below entries_, and their
 * distance is the number of commands still unanswered.
 */
#include "hostsim/admin_queue.hpp"

#include <cstring>

namespace hostsim {

namespace {

constexpr uint32_t COMP_SLOT_OFFSET = 2;
constexpr uint32_t COMP_COLOR_OFFSET = 15;
constexpr uint8_t COMP_COLOR_BIT = 0x80;

std::span<const uint8_t>
bytes_of (const vorta_dev_cmd &cmd)
{
    return {reinterpret_cast<const uint8_t *>(&cmd), sizeof(cmd)};
}

}    // namespace

admin_queue::admin_queue(host_function fn, adminq_rings rings, wait_policy wait)
    : fn_(fn), rings_(rings), db_(qstate_doorbell(rings.qstate_addr)), wait_(std::move(wait)),
      entries_(1u << rings.ring_size)
{
    // A zeroed completion has colour 0 while the first pass expects 1, so an unwritten slot is not
    // taken for an answer. A failure shows only in rings_cleared().
    rings_cleared_ = fn_.zero(rings_.ring, uint64_t(entries_) * sizeof(vorta_dev_cmd)) &&
                     fn_.zero(rings_.cq_ring, uint64_t(entries_) * sizeof(vorta_dev_cmd_comp));
}

// entries_ is declared ahead of the indices, so it is already set when they are reduced modulo the
// ring.
admin_queue::admin_queue(host_function fn, adminq_rings rings, doorbell db, wait_policy wait,
                         adminq_cursor at)
    : fn_(fn), rings_(rings), db_(std::move(db)), wait_(std::move(wait)),
      entries_(1u << rings.ring_size), p_index_(static_cast<uint16_t>(at.p_index % entries_)),
      c_index_(static_cast<uint16_t>(at.c_index % entries_)), color_(at.color & 1),
      rings_cleared_(false)
{
}

bool
admin_queue::post (const vorta_dev_cmd &cmd)
{
    // With 4 entries the fourth unanswered command is refused, since equal indices have to mean
    // empty.
    if (outstanding() + 1 >= entries_ ||
        !fn_.write(rings_.ring + uint64_t(p_index_) * sizeof(cmd), bytes_of(cmd))) {
        return false;
    }
    const uint16_t next = static_cast<uint16_t>((p_index_ + 1) % entries_);
    // A doorbell that did not reach the card leaves the slot free.
    if (!db_(next)) {
        return false;
    }
    p_index_ = next;
    return true;
}

bool
admin_queue::completion_ready (vorta_dev_cmd_comp *comp) const
{
    auto *bytes = reinterpret_cast<uint8_t *>(comp);
    if (!fn_.read(rings_.cq_ring + uint64_t(c_index_) * sizeof(*comp), {bytes, sizeof(*comp)})) {
        return false;
    }
    uint16_t slot = 0;
    memcpy(&slot, bytes + COMP_SLOT_OFFSET, sizeof(slot));
    const uint8_t color = (bytes[COMP_COLOR_OFFSET] & COMP_COLOR_BIT) ? 1 : 0;
    // A completion naming another slot counts as not ready, and polling goes on until the limit.
    return color == color_ && slot == c_index_;
}

std::optional<vorta_dev_cmd_comp>
admin_queue::wait_completion (void)
{
    vorta_dev_cmd_comp comp{};
    // On a timeout c_index_ and the colour stay, so the next call looks at the same slot again.
    if (outstanding() == 0 || !wait_until(wait_, [&] { return completion_ready(&comp); })) {
        return std::nullopt;
    }
    c_index_ = static_cast<uint16_t>((c_index_ + 1) % entries_);
    // After slot 3 of 4 the index returns to 0 and the colour flips, which keeps the last pass's
    // completions from being taken again.
    if (c_index_ == 0) {
        color_ ^= 1;
    }
    return comp;
}

std::optional<vorta_dev_cmd_comp>
admin_queue::run (const vorta_dev_cmd &cmd)
{
    if (!post(cmd)) {
        return std::nullopt;
    }
    return wait_completion();
}

}    // namespace hostsim
