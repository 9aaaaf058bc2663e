/*
 * Wraps Boost's fixed-size lock-free queue behind a factory that logs each attempt and gives null
 * for a refused capacity or an injected failure.
 */
#include "sdk/lib/lfq/lfq.hpp"

#include <boost/lockfree/queue.hpp>
#include <string>

#include "callrecord/callrecord.hpp"

namespace sdk::lib {

// Fixed-sized: every node is made at creation, so enqueue never allocates
// and a full queue refuses instead of growing.
struct lfq::impl_s {
    explicit impl_s(uint32_t capacity) : queue(capacity) {}
    boost::lockfree::queue<void *, boost::lockfree::fixed_sized<true>> queue;
};

lfq::lfq(uint32_t capacity) : capacity_(capacity), impl_(new impl_s(capacity))
{
}

lfq::~lfq()
{
    delete impl_;
}

lfq *
lfq::factory (uint32_t capacity)
{
    int64_t injected = 0;
    const bool fail = callrecord::take_failure("lfq::factory", &injected);
    lfq *q = nullptr;
    if (!fail && capacity > 0 && capacity <= k_max_capacity) {
        q = new lfq(capacity);
    }
    callrecord::record("lfq::factory", "capacity=" + std::to_string(capacity),
                       q ? 0 : 1);
    return q;
}

void
lfq::destroy (lfq *q)
{
    // Pointers still queued are dropped, not freed, and no other thread may be using the queue by
    // now.
    delete q;
}

bool
lfq::enqueue (void *item)
{
    return item && impl_->queue.bounded_push(item);
}

void *
lfq::dequeue (void)
{
    void *item = nullptr;
    // The result of pop decides, so null always means that nothing was taken out.
    return impl_->queue.pop(item) ? item : nullptr;
}

bool
lfq::is_lock_free (void) const
{
    return impl_->queue.is_lock_free();
}

}    // namespace sdk::lib
