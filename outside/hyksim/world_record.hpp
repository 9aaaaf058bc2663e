// A world as the scheduler keeps it. Every field but the thread is guarded
// by the scheduler mutex.
#pragma once

#include <memory>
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

// A helper worker's world, made under mutex(): its id comes from the series
// every world's does, but its queue owns it, so it is neither reaped nor
// reported as a live world. run_as_helper_world, first on the worker's
// thread, makes it the thread's world under the module's identity.
std::unique_ptr<World> make_helper_world(const std::string &name, hyk_ModuleID module);
void run_as_helper_world(World *world);

}  // namespace hyksim::sched
