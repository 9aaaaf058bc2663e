// A bounded lock-free queue of pointers: any number of threads may enqueue
// and dequeue at once, and none of them ever takes a lock.
#pragma once

#include <cstdint>

namespace sdk::lib {

class lfq {
public:
    // The most pointers one queue holds.
    static constexpr uint32_t k_max_capacity = 65534;

    // Null for a capacity of 0 or above k_max_capacity.
    static lfq *factory(uint32_t capacity);
    static void destroy(lfq *q);

    // False when the queue is full (or for a null pointer, which dequeue
    // could not tell from "empty").
    bool enqueue(void *item);
    // The oldest pointer, or null when the queue is empty.
    void *dequeue(void);
    uint32_t capacity(void) const { return capacity_; }
    // Whether enqueue and dequeue use atomic operations alone on this
    // machine (else the atomics beneath them fall back to locks).
    bool is_lock_free(void) const;

private:
    struct impl_s;

    lfq(uint32_t capacity);
    ~lfq();

    uint32_t capacity_;
    impl_s *impl_;
};

}    // namespace sdk::lib
