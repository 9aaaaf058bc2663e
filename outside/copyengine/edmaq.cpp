/*
 * Simulates a copy engine queue in software. copy and copy_async both go through post, which
 * checks the request and writes a descriptor at the producer index; complete_next later takes the
 * descriptor at the consumer index, moves the bytes and writes the completion. Three paths drive
 * complete_next: copy until its own slot is done, flush until the ring is empty, and the idle
 * watcher by way of flush. The member indexes are the working ones, and sync_indexes mirrors them
 * into the queue state in card memory. init must succeed before a copy is accepted, and again
 * after reset.
 */
#include "edmaq/edmaq.hpp"

#include <ev.h>

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "callrecord/callrecord.hpp"
#include "devq/devq.hpp"

namespace {

constexpr char COPY_CALL[] = "edma_q_copy";
constexpr char COPY_ASYNC_CALL[] = "edma_q_copy_async";
constexpr char INIT_CALL[] = "edma_q_init";
constexpr char FLUSH_CALL[] = "edma_q_flush";
constexpr char RESET_CALL[] = "edma_q_reset";

// The arguments' text, written only when the call is watched (logged, or a
// failure armed): the copy is a hot path.
auto
copy_args (uint64_t src, uint64_t dst, uint16_t size)
{
    // Captures by value, so the text can be built whenever it is asked for. The longest text is 56
    // characters, which fits the buffer.
    return [=] {
        char args[80];
        snprintf(args, sizeof(args), "src=0x%" PRIx64 " dst=0x%" PRIx64 " size=%u", src, dst,
                 size);
        return std::string(args);
    };
}

}    // namespace

edma_q *
edma_q::factory (const char *name, uint16_t lif, uint8_t, uint32_t, uint64_t ring_base,
                 uint64_t comp_ring_base, uint16_t ring_size, void *, struct ev_loop *loop)
{
    // Index wrapping masks with ring_size - 1, which works just for powers of two: 64 & 63 is 0,
    // but 48 & 47 is 32 and is refused. One slot always stays empty, so a ring of one entry could
    // hold nothing.
    if (ring_size < 2 || (ring_size & (ring_size - 1)) || ring_base == 0 ||
        comp_ring_base == 0) {
        return nullptr;
    }
    return new edma_q(name ? name : "", lif, ring_base, comp_ring_base, ring_size, loop);
}

void
edma_q::destroy (edma_q *q)
{
    delete q;
}

edma_q::edma_q(const char *name, uint16_t lif, uint64_t ring_base, uint64_t comp_ring_base,
               uint16_t ring_size, struct ev_loop *loop)
    : name_(name), lif_(lif), ring_base_(ring_base), comp_ring_base_(comp_ring_base),
      ring_size_(ring_size), loop_(loop), idle_(new ev_idle), slots_(ring_size),
      bounce_(MAX_COPY)
{
    // The watcher is only prepared here; copy_async starts it. Its data pointer is how the static
    // on_idle finds this queue.
    ev_idle_init(idle_, on_idle);
    idle_->data = this;
}

edma_q::~edma_q()
{
    // The loop holds a pointer to an active watcher, so it is stopped before it is freed. The loop
    // must therefore outlive the queue. Copies still queued are dropped without their callbacks.
    if (loop_) {
        ev_idle_stop(loop_, idle_);
    }
    delete idle_;
}

bool
edma_q::init (sdk::platform::utils::program_info *, uint64_t qstate_addr, uint8_t pid,
              uint8_t cos_a, uint8_t cos_b)
{
    return callrecord::serve(INIT_CALL, "qstate=" + std::to_string(qstate_addr),
                             [&] { return program(qstate_addr, pid, cos_a, cos_b); });
}

bool
edma_q::program (uint64_t qstate_addr, uint8_t pid, uint8_t cos_a, uint8_t cos_b)
{
    devq::qstate_s qs{};
    qs.cos = devq::cos_byte(cos_a, cos_b);
    qs.rings = devq::RINGS_ONE;
    qs.pid = pid;
    qs.p_index = p_index_;
    qs.c_index = c_index_;
    qs.flags = devq::QSTATE_F_ENABLED;
    // The state holds the size as log2: 64 entries give 6.
    qs.ring_size = static_cast<uint8_t>(__builtin_ctz(ring_size_));
    qs.ring_base = ring_base_;
    qs.cq_ring_base = comp_ring_base_;
    if (devq::qstate_write(qstate_addr, qs) != sdk::SDK_RET_OK) {
        return false;
    }
    // The rings and the state stay where they are: found once here, each
    // copy reaches them in place.
    ring_ = devq::card_bytes(ring_base_, uint64_t(ring_size_) * sizeof(edmaq_desc_s));
    comp_ring_ = devq::card_bytes(comp_ring_base_, uint64_t(ring_size_) * sizeof(edmaq_comp_s));
    // One mapping covers both indexes, which sync_indexes writes together.
    indexes_ = devq::card_bytes(qstate_addr + offsetof(devq::qstate_s, p_index),
                                2 * sizeof(uint16_t));
    if (ring_ == nullptr || comp_ring_ == nullptr || indexes_ == nullptr) {
        return false;
    }
    // Set last, so that a first init that fails leaves copies refused and the ring pointers
    // unused.
    initialized_ = true;
    return true;
}

int
edma_q::check (uint64_t *src, uint64_t *dst, uint16_t size) const
{
    if (!initialized_) {
        return sdk::SDK_RET_INVALID_OP;
    }
    // own_addr rewrites both addresses in place, so post stores them with the LIF's tag. This
    // settles whose memory it is, not whether it exists; a missing range fails later, in
    // complete_next.
    if (size == 0 || size > MAX_COPY || !devq::own_addr(*src, lif_, src) ||
        !devq::own_addr(*dst, lif_, dst)) {
        return sdk::SDK_RET_INVALID_ARG;
    }
    return sdk::SDK_RET_OK;
}

int
edma_q::post (uint64_t src, uint64_t dst, uint16_t size, edmaq_cb_t cb, void *arg,
              uint16_t *slot)
{
    if (int ret = check(&src, &dst, size); ret != sdk::SDK_RET_OK) {
        return ret;
    }
    // Equal indexes mean an empty ring, so a ring of 64 is full at 63 queued copies.
    if (pending() == ring_size_ - 1u) {
        return sdk::SDK_RET_NO_RESOURCE;
    }
    const edmaq_desc_s d{.src = src, .dst = dst, .len = size, .reserved = {}};
    memcpy(ring_ + uint64_t(p_index_) * sizeof(d), &d, sizeof(d));
    *slot = p_index_;
    // The callback and its argument stay out of card memory, in the slot with the descriptor's
    // index.
    slots_[p_index_] = {.cb = cb, .arg = arg, .status = sdk::SDK_RET_OK};
    p_index_ = (p_index_ + 1) & (ring_size_ - 1);
    sync_indexes();
    return sdk::SDK_RET_OK;
}

// Runs the copy at the consumer index, answers it in the completion ring and
// calls its callback.
void
edma_q::complete_next (void)
{
    const uint16_t at = c_index_;
    edmaq_desc_s d;
    memcpy(&d, ring_ + uint64_t(at) * sizeof(d), sizeof(d));
    // The length is read back from card memory, so it is checked again before the copy: bounce_
    // holds MAX_COPY bytes and no more.
    const int status = d.len <= MAX_COPY ? devq::dma_copy(d.src, d.dst, d.len, bounce_.data())
                                         : sdk::SDK_RET_INVALID_ARG;
    // The colour sits in bit 7: 0x80 on the first pass over the ring, 0 on the second.
    const edmaq_comp_s comp{.status = static_cast<uint8_t>(status), .reserved0 = 0,
                            .comp_index = at, .reserved1 = {},
                            .color = static_cast<uint8_t>(color_ << 7)};
    memcpy(comp_ring_ + uint64_t(at) * sizeof(comp), &comp, sizeof(comp));
    // The index moves on before the callback runs, so a callback that queues, copies or flushes
    // finds this slot already free and does not complete it twice.
    c_index_ = (at + 1) & (ring_size_ - 1);
    if (c_index_ == 0) {
        color_ ^= 1;
    }
    sync_indexes();
    slots_[at].status = status;
    if (slots_[at].cb) {
        slots_[at].cb(slots_[at].arg);
    }
}

void
edma_q::sync_indexes (void)
{
    // Both indexes go out in one four-byte write, which relies on them being neighbours in this
    // order.
    static_assert(offsetof(devq::qstate_s, c_index) == offsetof(devq::qstate_s, p_index) + 2);
    const uint16_t indexes[] = {p_index_, c_index_};
    memcpy(indexes_, indexes, sizeof(indexes));
}

bool
edma_q::queued (uint16_t slot) const
{
    // Measures the slot's distance from the consumer index, modulo the ring. With 64 entries,
    // consumer 62 and producer 1, three copies are pending: slot 0 is at distance 2 and queued,
    // slot 61 is at distance 63 and is not.
    return static_cast<uint32_t>((slot - c_index_) & (ring_size_ - 1)) < pending();
}

int
edma_q::copy (uint64_t src, uint64_t dst, uint16_t size)
{
    return callrecord::serve(COPY_CALL, copy_args(src, dst, size), [&] {
        uint16_t slot = 0;
        if (int ret = post(src, dst, size, nullptr, nullptr, &slot); ret != sdk::SDK_RET_OK) {
            return ret;
        }
        // A callback of an earlier copy may copy too and complete this one.
        while (queued(slot)) {
            complete_next();
        }
        return slots_[slot].status;
    });
}

int
edma_q::copy_async (uint64_t src, uint64_t dst, uint16_t size, edmaq_cb_t cb, void *arg)
{
    return callrecord::serve(COPY_ASYNC_CALL, copy_args(src, dst, size), [&] {
        uint16_t slot = 0;
        int ret = post(src, dst, size, cb, arg, &slot);
        // Starting a watcher that is already active does nothing, so each queued copy may do it.
        // Without a loop the copy waits for flush or a later synchronous copy.
        if (ret == sdk::SDK_RET_OK && loop_) {
            ev_idle_start(loop_, idle_);
        }
        return ret;
    });
}

void
edma_q::flush (void)
{
    callrecord::record(FLUSH_CALL, "pending=" + std::to_string(pending()), 0);
    // pending() is read afresh each time, so copies queued by the callbacks are completed as well.
    while (pending()) {
        complete_next();
    }
    // An active idle watcher keeps the loop from sleeping, so it is stopped once the ring is
    // empty.
    if (loop_) {
        ev_idle_stop(loop_, idle_);
    }
}

void
edma_q::reset (void)
{
    callrecord::record(RESET_CALL, "pending=" + std::to_string(pending()), 0);
    if (loop_) {
        ev_idle_stop(loop_, idle_);
    }
    // Equal indexes make the queue empty, so a flush after reset never touches the cleared ring
    // pointers. The indexes in card memory keep their old values until init writes the state
    // again.
    p_index_ = c_index_ = 0;
    color_ = 1;
    initialized_ = false;
    ring_ = comp_ring_ = indexes_ = nullptr;
}

void
edma_q::on_idle (struct ev_loop *, ev_idle *w, int)
{
    static_cast<edma_q *>(w->data)->flush();
}
