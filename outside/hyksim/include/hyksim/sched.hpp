// Test controls of the scheduling half: rank checking and the topology.
#pragma once

#include <cstdint>
#include <map>

#include "hyk/helper.h"
#include "hyk/world.h"

namespace hyksim {

// Lock rank checking is on unless turned off (for measuring its cost).
void set_rank_checks(bool on);

// The machine the worlds see: processors (HYKSIM_CPUS, default 8), NUMA
// nodes (1) and node counts by topology relation (relation 1 gives the
// NUMA nodes and 10 the cores unless set here).
struct Topology {
  uint32_t cpus = 8;
  uint32_t numa_nodes = 1;
  std::map<uint32_t, uint32_t> relation_nodes;
};
void set_topology(const Topology &topology);
Topology default_topology();

// How many worlds (or other threads) wait on event now.
uint32_t waiters_on(hyk_WorldEventID event);

// The module the calling thread's code runs as (the top of its identity stack).
hyk_ModuleID running_module();

// How many workers the helper queue has now (retired ones not counted).
uint32_t helper_workers(hyk_HelperQueue queue);

}  // namespace hyksim
