// The locks the calling thread holds, for the rank and sleeping checks.
#pragma once

#include <cstdint>

namespace hyksim::sched {

struct HeldLock {
  const void *lock;
  const char *name;
  uint32_t domain;
  uint32_t rank;
  bool spins;  // a spin-type lock: nothing may sleep under it
};

// Aborts naming both locks when lock ranks at or below a held lock of its domain.
void check_rank(const HeldLock &taking);
void push_held(const HeldLock &held);
void pop_held(const void *lock, const char *call);

}  // namespace hyksim::sched
