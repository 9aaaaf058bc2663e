// A queue of the card's copy engine: copies of up to MAX_COPY bytes between
// card memory and host memory (a host address has bit 63 set), posted as
// descriptors into the queue's ring in card memory and completed in order
// into its completion ring.
//
// A synchronous copy completes, with every copy queued before it, before it
// returns. Asynchronous copies complete on the event loop, or all at once by
// flush(); their callbacks run on the loop's thread (or flush's caller), in
// queue order. A host address reaches the queue's own LIF's host memory:
// bit 63 alone gets the LIF's tag, and another LIF's tag is refused.
//
// Calls are logged through callrecord ("edma_q_copy", "edma_q_copy_async",
// "edma_q_init", "edma_q_flush", "edma_q_reset"); copy, copy_async and init
// can be failed there, SDK_RET_NO_RESOURCE being the full queue's answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/sdk_ret.hpp"

struct ev_loop;
struct ev_idle;

namespace sdk::platform::utils {
class program_info;
}

// The completion of an asynchronous copy.
using edmaq_cb_t = void (*)(void *arg);

// A descriptor of the ring and a completion record of the completion ring.
struct __attribute__((packed)) edmaq_desc_s {
    uint64_t src;
    uint64_t dst;
    uint16_t len;
    uint8_t reserved[14];
};
static_assert(sizeof(edmaq_desc_s) == 32);

struct __attribute__((packed)) edmaq_comp_s {
    uint8_t status;        // the copy's sdk_ret_t
    uint8_t reserved0;
    uint16_t comp_index;   // the ring slot answered
    uint8_t reserved1[11];
    uint8_t color;         // bit 7: flips on every pass over the ring, 1 first
};
static_assert(sizeof(edmaq_comp_s) == 16);

class edma_q {
public:
    static constexpr uint16_t MAX_COPY = 16320;

    // Null for a ring size that is not a power of two of at least 2, or a
    // ring address of 0.
    static edma_q *factory(const char *name, uint16_t lif, uint8_t qtype, uint32_t qid,
                           uint64_t ring_base, uint64_t comp_ring_base, uint16_t ring_size,
                           void *user, struct ev_loop *loop);
    static void destroy(edma_q *q);

    // Programs the queue's state and starts the queue; false when the
    // state or a ring does not lie in card memory. The program information is
    // not needed here: the engine is simulated.
    bool init(sdk::platform::utils::program_info *pinfo, uint64_t qstate_addr, uint8_t pid,
              uint8_t cos_a, uint8_t cos_b);

    // 0 when the copy is done; SDK_RET_NO_RESOURCE when the ring is full,
    // SDK_RET_INVALID_OP before init, SDK_RET_INVALID_ARG for a size of 0
    // or above MAX_COPY or an address the queue must not reach, else what
    // the memory refused.
    int copy(uint64_t src, uint64_t dst, uint16_t size);
    // 0 when queued; the refusals of copy, checked before queueing. The
    // callback may be null.
    int copy_async(uint64_t src, uint64_t dst, uint16_t size, edmaq_cb_t cb, void *arg);
    // Completes every queued copy.
    void flush(void);
    // Drops the queued copies (their callbacks never run) and returns the
    // queue to its state after factory.
    void reset(void);

    uint32_t pending(void) const { return (p_index_ - c_index_) & (ring_size_ - 1); }

private:
    struct slot_s {
        edmaq_cb_t cb;
        void *arg;
        int status;    // the copy's, once completed
    };

    edma_q(const char *name, uint16_t lif, uint64_t ring_base, uint64_t comp_ring_base,
           uint16_t ring_size, struct ev_loop *loop);
    ~edma_q();
    bool program(uint64_t qstate_addr, uint8_t pid, uint8_t cos_a, uint8_t cos_b);
    int check(uint64_t *src, uint64_t *dst, uint16_t size) const;
    int post(uint64_t src, uint64_t dst, uint16_t size, edmaq_cb_t cb, void *arg,
             uint16_t *slot);
    void complete_next(void);
    bool queued(uint16_t slot) const;
    void sync_indexes(void);
    static void on_idle(struct ev_loop *loop, struct ev_idle *w, int revents);

    std::string name_;
    uint16_t lif_;
    uint64_t ring_base_;
    uint64_t comp_ring_base_;
    uint16_t ring_size_;
    struct ev_loop *loop_;
    ev_idle *idle_;
    // The rings and the state's two indexes in the card image, once init
    // found them.
    uint8_t *ring_ = nullptr;
    uint8_t *comp_ring_ = nullptr;
    uint8_t *indexes_ = nullptr;
    bool initialized_ = false;
    uint16_t p_index_ = 0;
    uint16_t c_index_ = 0;
    uint8_t color_ = 1;
    std::vector<slot_s> slots_;
    std::vector<uint8_t> bounce_;
};
