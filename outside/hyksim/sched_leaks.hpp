// What the locks, worlds, timers and helper queues still hold, one line per
// object, for the kernel's leak report after cleanup_module, and how each
// releases it.
#pragma once

#include <string>
#include <vector>

#include "hyk/sched_types.h"

namespace hyksim {
using LeakLines = std::vector<std::string>;
// The parts of the lock report kept beside their own services.
void semaphore_leaks(LeakLines *report);
void rcu_leaks(LeakLines *report);
void bottom_half_leaks(LeakLines *report);
void semaphore_reclaim();
void rcu_reclaim();
void bottom_half_reclaim();
}

void hyksim_locks_leaks(hyksim::LeakLines *report);
void hyksim_worlds_leaks(hyksim::LeakLines *report);
void hyksim_timers_leaks(hyksim::LeakLines *report);
void hyksim_helpers_leaks(hyksim::LeakLines *report);

// Each releases what its report names, so that the next run starts clean
// (worlds: those that end within 5 s of their death being made pending).
void hyksim_locks_reclaim();
void hyksim_worlds_reclaim();
void hyksim_timers_reclaim();
void hyksim_helpers_reclaim();
