// The processors and NUMA nodes that the worlds see.
#include <cstdlib>
#include <mutex>

#include "hyksim/sched.hpp"
#include "sched_core.hpp"
#include "world_record.hpp"

namespace hyksim {
namespace {

// Topology relations the kernel names: 1 the NUMA nodes, 10 the cores.
constexpr uint32_t kRelationNuma = 1;
constexpr uint32_t kRelationCores = 10;

Topology &topology() {
  // The environment is read at the first use; a later change of HYKSIM_CPUS does not reach this
  // copy.
  static Topology t = default_topology();
  return t;
}

uint32_t cpus_per_node() {
  const Topology &t = topology();
  // At least 1, since it is a divisor: 2 processors on 4 nodes give 2 / 4 = 0.
  return t.cpus / t.numa_nodes ? t.cpus / t.numa_nodes : 1;
}

}  // namespace

Topology default_topology() {
  Topology t;
  if (const char *text = std::getenv("HYKSIM_CPUS")) {
    const unsigned long cpus = std::strtoul(text, nullptr, 10);
    // strtoul gives 0 for text that is no number, which keeps the default just as 0 itself does.
    if (cpus > 0 && cpus <= 4096) t.cpus = static_cast<uint32_t>(cpus);
  }
  return t;
}

void set_topology(const Topology &t) {
  std::lock_guard lk(sched::mutex());
  topology() = t;
  // Both counts are used as divisors, so zero is raised to 1.
  if (!topology().cpus) topology().cpus = 1;
  if (!topology().numa_nodes) topology().numa_nodes = 1;
}

}  // namespace hyksim

using hyksim::sched::World;

extern "C" {

uint32_t hyk_PCPUGetCount(void) { return hyksim::topology().cpus; }
uint32_t hyk_NUMANodeCount(void) { return hyksim::topology().numa_nodes; }

uint32_t hyk_PCPUMyCPU(void) {
  std::lock_guard lk(hyksim::sched::mutex());
  // The modulo covers a count lowered after the world got its processor: 6 of now 4 gives 2.
  return hyksim::sched::current_world().cpu % hyksim::topology().cpus;
}

uint32_t hyk_PCPUToNUMANode(uint32_t pcpu) {
  const uint32_t node = pcpu / hyksim::cpus_per_node();
  // Left-over processors go to the last node: 10 on 4 nodes make 2 each, and processor 9, at 9 / 2
  // = 4, gets node 3.
  return node < hyksim::topology().numa_nodes ? node : hyksim::topology().numa_nodes - 1;
}

uint32_t CPUTopology_NumRelationNodes(uint32_t relation) {
  const hyksim::Topology &t = hyksim::topology();
  if (auto it = t.relation_nodes.find(relation); it != t.relation_nodes.end()) return it->second;
  if (relation == hyksim::kRelationNuma) return t.numa_nodes;
  if (relation == hyksim::kRelationCores) return t.cpus;
  return 1;
}
}
