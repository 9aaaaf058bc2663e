// Worlds (kernel threads, a POSIX thread each), waits on event ids,
// processors and topology, bottom halves.
#pragma once

#include "hyk/lock.h"

typedef uintptr_t hyk_WorldEventID;
typedef HYK_ReturnStatus (*hyk_WorldStartFunc)(void *data);

typedef struct hyk_WorldProps {
  const char *name;
  hyk_ModuleID moduleID;
  hyk_HeapID heapID;
  hyk_WorldStartFunc startFunction;
  void *data;
} hyk_WorldProps;

HYK_BEGIN_DECLS
HYK_ReturnStatus hyk_WorldCreate(const hyk_WorldProps *props, hyk_WorldID *world);
// Marks the world's death pending: its waits and sleeps end with
// HYK_DEATH_PENDING until it returns.
HYK_ReturnStatus hyk_WorldDestroy(hyk_WorldID world);
// Waits until the world has returned and reaps it: HYK_OK, or
// HYK_WAIT_INTERRUPTED / HYK_DEATH_PENDING for the waiting world.
HYK_ReturnStatus hyk_WorldWaitForDeath(hyk_WorldID world);
// Destroys the world and waits up to timeoutSeconds for its death.
HYK_ReturnStatus World_KillAndReap(hyk_WorldID world, uint32_t timeoutSeconds);
HYK_ReturnStatus hyk_WorldFind(const char *name, hyk_WorldID *world);
bool hyk_WorldShouldDie(void);
hyk_WorldID hyk_WorldGetID(void);

// Releases lock (a spin lock, or HYK_LOCK_INVALID) atomically with starting
// to wait and does not take it again. HYK_OK after hyk_WorldWakeup(event),
// HYK_TIMEOUT, HYK_WAIT_INTERRUPTED after hyk_WorldForceWakeup, or
// HYK_DEATH_PENDING. Event 0 is woken by nobody.
HYK_ReturnStatus hyk_WorldWait(hyk_WorldEventID event, hyk_Spinlock lock, uint32_t timeoutMs,
                               const char *reason);
// As hyk_WorldWait, for a wait on the global event queue.
HYK_ReturnStatus EventQ_WaitGlobal(hyk_WorldEventID event, hyk_Spinlock lock, uint32_t timeoutMs,
                                   const char *reason);
// Wakes every world that waits on event now; a wakeup nobody waits for is lost.
HYK_ReturnStatus hyk_WorldWakeup(hyk_WorldEventID event);
HYK_ReturnStatus hyk_WorldForceWakeup(hyk_WorldID world);
HYK_ReturnStatus hyk_WorldSleep(uint64_t microseconds);
HYK_ReturnStatus hyk_DelayUsecs(uint32_t microseconds);
void hyk_WorldYield(void);
bool hyk_WorldShouldYield(void);

uint32_t hyk_PCPUGetCount(void);
uint32_t hyk_PCPUMyCPU(void);
uint32_t hyk_NUMANodeCount(void);
uint32_t hyk_PCPUToNUMANode(uint32_t pcpu);
uint32_t CPUTopology_NumRelationNodes(uint32_t relation);
HYK_ReturnStatus hyk_WorldBindToPCPU(hyk_WorldID world, uint32_t pcpu);
HYK_ReturnStatus hyk_WorldSetAffinityNode(hyk_WorldID world, uint32_t node);

// Bottom halves: a function run soon after hyk_BHSchedule, on the processor
// that scheduled it (hyk_PCPUMyCPU there answers that processor); scheduled
// again while pending, it runs once.
typedef uint32_t hyk_BHID;
typedef void (*hyk_BHFunc)(void *data);
HYK_ReturnStatus hyk_BHRegister(hyk_BHFunc func, void *data, const char *name, hyk_BHID *bh);
HYK_ReturnStatus hyk_BHSchedule(hyk_BHID bh);
// Returns once a running call of the bottom half has ended.
HYK_ReturnStatus hyk_BHUnregister(hyk_BHID bh);

HYK_END_DECLS
