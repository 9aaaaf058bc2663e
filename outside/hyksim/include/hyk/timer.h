// Timer cycles and timer queues. Every time here follows the kernel clock,
// which is the real one or a virtual one that a test drives.
#pragma once

#include "hyk/lock.h"

typedef uint64_t hyk_TimerCycles;
typedef struct hyk_TimerQueueRec *hyk_TimerQueue;
typedef uint64_t hyk_Timer;  // 0: no timer
typedef void (*hyk_TimerCallback)(void *data);

#define HYK_TIMER_INVALID 0u
// hyk_TimerAdd attributes.
#define HYK_TIMER_ONE_SHOT 0x2001u
#define HYK_TIMER_PERIODIC 0x2002u

HYK_BEGIN_DECLS
hyk_TimerCycles hyk_GetTimerCycles(void);
uint64_t hyk_TimerCyclesPerSecond(void);
hyk_TimerCycles hyk_TimerUSToTC(uint64_t microseconds);
uint64_t hyk_TimerUnsignedTCToMS(hyk_TimerCycles cycles);
uint64_t hyk_TimerUnsignedTCToUS(hyk_TimerCycles cycles);

HYK_ReturnStatus hyk_TimerQueueCreate(const char *name, hyk_ModuleID moduleID, hyk_HeapID heapID,
                                      uint32_t attributes, hyk_TimerQueue *queue);
// Drops the pending timers and waits for a running callback.
HYK_ReturnStatus hyk_TimerQueueDestroy(hyk_TimerQueue queue);
// A period of 0 fires once after delayUs, else every periodUs after delayUs.
HYK_ReturnStatus hyk_TimerSchedule(hyk_TimerQueue queue, hyk_TimerCallback callback, void *data,
                                   uint64_t delayUs, uint64_t periodUs, hyk_Timer *timer);
// attributes: HYK_TIMER_ONE_SHOT or HYK_TIMER_PERIODIC (every delayUs);
// domain and rank are those of the lock the callback's caller stands for.
HYK_ReturnStatus hyk_TimerAdd(hyk_TimerQueue queue, hyk_TimerCallback callback, void *data,
                              uint64_t delayUs, uint32_t attributes, hyk_LockDomainID domain,
                              hyk_LockRank rank, hyk_Timer *timer);
// HYK_OK when the timer was pending and will not fire again, else
// HYK_NOT_FOUND. Does not wait for a running callback.
HYK_ReturnStatus hyk_TimerRemove(hyk_Timer timer);
// As hyk_TimerRemove, then returns once a running callback has ended.
HYK_ReturnStatus hyk_TimerRemoveSync(hyk_Timer timer);
HYK_ReturnStatus hyk_TimerCancel(hyk_Timer timer, bool wait);
HYK_END_DECLS
