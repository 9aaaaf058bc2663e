// Holds one of the segment's process-shared spin locks for one scope.
#pragma once

#include <pthread.h>

namespace sdk::metrics {

class spin_guard {
public:
    explicit spin_guard(pthread_spinlock_t *lock) : lock_(lock) { pthread_spin_lock(lock_); }
    ~spin_guard() { pthread_spin_unlock(lock_); }
    spin_guard(const spin_guard &) = delete;
    spin_guard &operator=(const spin_guard &) = delete;

private:
    pthread_spinlock_t *lock_;
};

}    // namespace sdk::metrics
