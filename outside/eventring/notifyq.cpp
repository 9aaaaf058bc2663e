/*
 * Posts fixed-size events into a driver's ring and keeps the queue's state in card memory, where a
 * later process can pick it up. Init writes that state and then loads it through take_over, the
 * same path that StatefulInit and HitlessInit use, so the members are filled in one place. Post
 * needs a loaded state with the enabled flag set. AllocRing adds an optional staging ring, which
 * has to exist before posting if events are to pass through it.
 */
#include "notifyq/notifyq.hpp"

#include <cinttypes>
#include <cstdio>

#include "callrecord/callrecord.hpp"
#include "devq/devq.hpp"
#include "irq/intr.hpp"
#include "sdk/lib/mem_allocator/mem_allocator.hpp"

namespace {

// Serves a call that answers true or false.
template <typename Fn>
bool
serve (const char *call, std::string args, Fn &&fn)
{
    return callrecord::serve(call, std::move(args), [&] { return fn(); });
}

bool
intr_exists (uint32_t intr)
{
    // An interrupt number counts as existing when it has an assert address.
    return intr_assert_addr(intr) != INTR_NO_ADDR;
}

}    // namespace

NotifyQ::NotifyQ(const std::string &name, uint16_t lif, uint8_t, uint32_t,
                 uint16_t card_ring_entries, uint32_t intr_base, bool host_dev,
                 sdk::lib::mem_allocator *alloc, uint32_t ring_alloc_size)
    : name_(name), lif_(lif), card_ring_entries_(card_ring_entries), intr_base_(intr_base),
      host_dev_(host_dev), alloc_(alloc), ring_alloc_size_(ring_alloc_size)
{
}

NotifyQ::~NotifyQ()
{
    // Reset leaves the staging ring allocated, so it is given back here. It can be nonzero only
    // after alloc_ was found to be non-null.
    if (card_ring_) {
        alloc_->free(card_ring_);
    }
}

bool
NotifyQ::AllocRing (void)
{
    return serve("NotifyQ::AllocRing", "size=" + std::to_string(ring_alloc_size_), [&] {
        // Calling again keeps the ring already held instead of taking a second one.
        if (ring_alloc_size_ == 0 || card_ring_) {
            return true;
        }
        // For example, 16 entries need at least 1024 bytes. Zero entries are refused because post
        // divides by the count to find its slot.
        if (alloc_ == nullptr || ring_alloc_size_ < uint64_t(card_ring_entries_) * EVENT_SIZE ||
            card_ring_entries_ == 0) {
            return false;
        }
        card_ring_ = alloc_->alloc(ring_alloc_size_, EVENT_SIZE);
        return card_ring_ != 0;
    });
}

bool
NotifyQ::Init (uint64_t ring_base, uint8_t ring_size, uint16_t intr_index, uint16_t pid,
               uint8_t, uint8_t cos_a, uint8_t cos_b, uint64_t qstate_addr,
               sdk::platform::utils::program_info *, bool enable, bool intr, bool debug)
{
    char args[160];
    snprintf(args, sizeof(args),
             "ring=0x%" PRIx64 " size=%u intr=%u qstate=0x%" PRIx64 " enable=%d intr_f=%d",
             ring_base, ring_size, intr_index, qstate_addr, enable, intr);
    return serve("NotifyQ::Init", args, [&] {
        uint64_t ring = 0;
        const uint32_t abs_intr = intr_base_ + intr_index;
        // The interrupt is checked only when the caller wants interrupts raised, so a queue
        // without them may pass any index.
        if (ring_size < devq::RING_SIZE_MIN || ring_size > devq::RING_SIZE_MAX ||
            !devq::driver_addr(ring_base, host_dev_, lif_, &ring) ||
            (intr && !intr_exists(abs_intr))) {
            return false;
        }
        // Zeroed first, so a newly initialised queue starts at producer index 0.
        devq::qstate_s qs{};
        qs.cos = devq::cos_byte(cos_a, cos_b);
        qs.rings = devq::RINGS_ONE;
        qs.pid = pid;
        qs.flags = devq::qstate_flags(enable, intr, debug, host_dev_);
        qs.ring_size = ring_size;
        qs.intr = static_cast<uint16_t>(abs_intr);
        qs.ring_base = ring;
        if (devq::qstate_write(qstate_addr, qs) != sdk::SDK_RET_OK) {
            return false;
        }
        return take_over(qstate_addr);
    });
}

bool
NotifyQ::take_over (uint64_t qstate_addr)
{
    devq::qstate_s qs;
    uint64_t ring = 0;
    // The state may come from another process, so its ring size and address are checked again. No
    // member changes before the checks pass, and a failed take-over leaves the queue as it was.
    if (devq::qstate_read(qstate_addr, &qs) != sdk::SDK_RET_OK ||
        qs.ring_size < devq::RING_SIZE_MIN || qs.ring_size > devq::RING_SIZE_MAX ||
        !devq::own_addr(qs.ring_base, lif_, &ring)) {
        return false;
    }
    qstate_addr_ = qstate_addr;
    ring_base_ = ring;
    entries_ = 1u << qs.ring_size;
    // A ring size of 4 gives 16 entries, so a stored index of 18 becomes 2.
    p_index_ = static_cast<uint16_t>(qs.p_index % entries_);
    flags_ = qs.flags;
    intr_ = qs.intr;
    return true;
}

bool
NotifyQ::StatefulInit (uint64_t qstate_addr)
{
    return serve("NotifyQ::StatefulInit", "qstate=" + std::to_string(qstate_addr),
                 [&] { return take_over(qstate_addr); });
}

bool
NotifyQ::HitlessInit (uint64_t qstate_addr)
{
    return serve("NotifyQ::HitlessInit", "qstate=" + std::to_string(qstate_addr),
                 [&] { return take_over(qstate_addr); });
}

bool
NotifyQ::set_enabled (bool enable)
{
    if (qstate_addr_ == 0) {
        return false;
    }
    // The whole state is read first so that writing it back changes the flags and keeps the other
    // fields as the card holds them.
    devq::qstate_s qs;
    if (devq::qstate_read(qstate_addr_, &qs) != sdk::SDK_RET_OK) {
        return false;
    }
    flags_ = static_cast<uint8_t>(enable ? flags_ | devq::QSTATE_F_ENABLED
                                         : flags_ & ~devq::QSTATE_F_ENABLED);
    qs.flags = flags_;
    return devq::qstate_write(qstate_addr_, qs) == sdk::SDK_RET_OK;
}

bool
NotifyQ::Control (bool enable)
{
    return serve("NotifyQ::Control", "enable=" + std::to_string(enable),
                 [&] { return set_enabled(enable); });
}

bool
NotifyQ::post (const void *event)
{
    if (event == nullptr || qstate_addr_ == 0 || !(flags_ & devq::QSTATE_F_ENABLED)) {
        return false;
    }
    const uint64_t slot = ring_base_ + uint64_t(p_index_) * EVENT_SIZE;
    // With a staging ring the event goes through card memory, as the DMA
    // engine takes it from there.
    uint8_t staged[EVENT_SIZE];
    const void *from = event;
    if (card_ring_) {
        // The staging ring may be shorter than the driver's, so it wraps on its own count: with 16
        // entries, producer index 18 uses staging slot 2.
        const uint64_t card_slot = card_ring_ + uint64_t(p_index_ % card_ring_entries_) * EVENT_SIZE;
        if (devq::dma_write(card_slot, event, EVENT_SIZE) != sdk::SDK_RET_OK ||
            devq::dma_read(card_slot, staged, EVENT_SIZE) != sdk::SDK_RET_OK) {
            return false;
        }
        from = staged;
    }
    if (devq::dma_write(slot, from, EVENT_SIZE) != sdk::SDK_RET_OK) {
        return false;
    }
    // The index moves after the event is in the ring, and the interrupt comes last, so the driver
    // is not woken before the event is there. A failed write returns earlier, and the next post
    // uses the same slot.
    p_index_ = static_cast<uint16_t>((p_index_ + 1) % entries_);
    devq::qstate_set_p_index(qstate_addr_, p_index_);
    if (flags_ & devq::QSTATE_F_INTR) {
        devq::assert_intr(intr_);
    }
    return true;
}

bool
NotifyQ::Post (const void *event)
{
    // The arguments are built before posting, so the log shows the index of the slot this event
    // goes to.
    return serve("NotifyQ::Post", "p_index=" + std::to_string(p_index_),
                 [&] { return post(event); });
}

bool
NotifyQ::Reset (void)
{
    return serve("NotifyQ::Reset", "", [&] {
        // Posting must be switched off before the address is cleared, because set_enabled needs it
        // to reach the state. The members are cleared even if that fails, and the result reports
        // the failure. A queue without a state resets successfully.
        bool cleared = qstate_addr_ == 0 || set_enabled(false);
        qstate_addr_ = ring_base_ = 0;
        entries_ = 0;
        p_index_ = 0;
        flags_ = 0;
        return cleared;
    });
}
