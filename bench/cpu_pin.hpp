// Threads of a benchmark pinned to processors of their own, so that a
// handshake between two of them always crosses cores.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <vector>

// The processors this process may run on, in order.
inline std::vector<int>
allowed_cpus (void)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; cpu++) {
            if (CPU_ISSET(cpu, &set)) {
                cpus.push_back(cpu);
            }
        }
    }
    return cpus;
}

inline void
pin_thread (pthread_t thread, int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(thread, sizeof(set), &set);
}

// Pins the calling thread for its life in scope, then gives it back the
// processors it had.
class pinned_here {
public:
    explicit pinned_here(int cpu)
    {
        pthread_getaffinity_np(pthread_self(), sizeof(before_), &before_);
        pin_thread(pthread_self(), cpu);
    }
    ~pinned_here() { pthread_setaffinity_np(pthread_self(), sizeof(before_), &before_); }
    pinned_here(const pinned_here &) = delete;
    pinned_here &operator=(const pinned_here &) = delete;

private:
    cpu_set_t before_;
};
