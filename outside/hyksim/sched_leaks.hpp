// What the scheduling half still holds, one line per object, for the
// loader's leak report after cleanup_module.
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
}

void hyksim_locks_leaks(hyksim::LeakLines *report);
void hyksim_worlds_leaks(hyksim::LeakLines *report);
void hyksim_timers_leaks(hyksim::LeakLines *report);
void hyksim_helpers_leaks(hyksim::LeakLines *report);

// The core half sets this to give a new world its module's identity; it is
// called on the world's thread before the start function.
extern "C" void (*hyksim_world_identity_hook)(hyk_ModuleID module);
