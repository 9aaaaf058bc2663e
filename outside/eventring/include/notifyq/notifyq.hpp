// A LIF's notify queue: 64-byte events that the card posts into a ring of
// the driver's (host memory for a host device, else card memory), one slot
// after the other, raising the queue's interrupt after each.
//
// The queue's state lives in card memory at the queue-state address that
// Init programs (devq::qstate_s: the event ring, its size, the interrupt,
// the enable flag and the producer index), so that a new process takes the
// queue over from it (StatefulInit, HitlessInit). Indexes read back are
// taken modulo the ring size: nothing is ever written outside the ring.
//
// Each call is logged through callrecord under its name ("NotifyQ::Post",
// ...) and can be failed there, with false as its result.
#pragma once

#include <cstdint>
#include <string>

namespace sdk::lib {
class mem_allocator;
}
namespace sdk::platform::utils {
class program_info;
}

class NotifyQ {
public:
    static constexpr uint32_t EVENT_SIZE = 64;

    // AllocRing takes a staging ring of card_ring_entries events in card
    // memory from the allocator (ring_alloc_size bytes; 0 for none, and the
    // events then go to the driver's ring straight from the caller).
    NotifyQ(const std::string &name, uint16_t lif, uint8_t qtype, uint32_t qid,
            uint16_t card_ring_entries, uint32_t intr_base, bool host_dev,
            sdk::lib::mem_allocator *alloc, uint32_t ring_alloc_size);
    ~NotifyQ();
    NotifyQ(const NotifyQ &) = delete;
    NotifyQ &operator=(const NotifyQ &) = delete;

    // False when the staging ring is asked for and there is no memory for
    // it, or it does not hold card_ring_entries events.
    bool AllocRing(void);

    // The driver's event ring (2^ring_size events, ring_size 2 to 16), the
    // interrupt (intr_base + intr_index), the queue-state address; false
    // for a ring or interrupt that is none or a state outside card memory.
    bool Init(uint64_t ring_base, uint8_t ring_size, uint16_t intr_index, uint16_t pid,
              uint8_t reserved, uint8_t cos_a, uint8_t cos_b, uint64_t qstate_addr,
              sdk::platform::utils::program_info *pinfo, bool enable, bool intr, bool debug);
    // Posting on or off; false before Init.
    bool Control(bool enable);
    bool Quiesce(void) { return Control(false); }
    // Copies one EVENT_SIZE-byte event into the ring's next slot and
    // advances; false, and nothing written, when posting is off.
    bool Post(const void *event);

    // Take the queue over from its state in card memory after an upgrade.
    bool StatefulInit(uint64_t qstate_addr);
    bool HitlessInit(uint64_t qstate_addr);
    // Stops posting and forgets the driver's ring.
    bool Reset(void);

    uint16_t p_index(void) const { return p_index_; }

private:
    bool take_over(uint64_t qstate_addr);
    bool set_enabled(bool enable);
    bool post(const void *event);

    std::string name_;
    uint16_t lif_;
    uint16_t card_ring_entries_;
    uint32_t intr_base_;
    bool host_dev_;
    sdk::lib::mem_allocator *alloc_;
    uint32_t ring_alloc_size_;
    uint64_t card_ring_ = 0;    // the staging ring, 0 when none
    uint64_t qstate_addr_ = 0;  // 0 until Init or a take-over
    uint64_t ring_base_ = 0;    // the driver's ring, as a DMA address
    uint32_t entries_ = 0;
    uint16_t p_index_ = 0;
    uint8_t flags_ = 0;         // devq::QSTATE_F_
    uint16_t intr_ = 0;
};
