// A world as the scheduler keeps it. Every field but the thread is guarded
// by the scheduler mutex.
#pragma once

#include <string>
#include <thread>

#include "hyk/world.h"

namespace hyksim::sched {

struct World {
  hyk_WorldID id = HYK_INVALID_WORLD_ID;  // HYK_INVALID_WORLD_ID: a thread that is no world
  std::string name;
  hyk_ModuleID module = 0;
  std::thread thread;
  bool death_pending = false;
  bool exited = false;
  // The wait in progress: on which event, and what ended it.
  bool waiting = false;
  hyk_WorldEventID event = 0;
  bool woken = false;
  bool forced = false;
  uint32_t cpu = 0;
  uint32_t node = 0;
};

// The calling thread's world (a record of its own for a thread that is no world).
World &current_world();

}  // namespace hyksim::sched
