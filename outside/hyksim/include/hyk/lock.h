// Ranked locks: spin, reader/writer spin and MCS locks, mutexes with read
// and write modes, semaphores and RCU. A lock taken while another of its
// domain is held must rank above every held one; sleeping calls abort under
// a spin lock or with preemption disabled.
#pragma once

#include "hyk/sched_types.h"

typedef uint32_t hyk_LockDomainID;
typedef uint32_t hyk_LockRank;

#define HYK_LOCK_DOMAIN_INVALID 0xffffffffu
#define HYK_LOCK_RANK_UNRANKED 0xffffu

typedef struct hyk_LockRec *hyk_Spinlock;
typedef struct hyk_LockRec *hyk_RWSpinlock;
typedef struct hyk_LockRec *hyk_MCSLock;
typedef struct hyk_LockRec *hyk_MCSRWLock;
typedef struct hyk_LockRec *hyk_Mutex;
typedef struct hyk_SemaRec *hyk_Semaphore;
typedef struct hyk_RCURec *hyk_RCUDomain;

#define HYK_LOCK_INVALID ((struct hyk_LockRec *)~(uintptr_t)0)

// Mutex types: 1 plain, 2 with read and write modes.
enum { HYK_MUTEX_TYPE_DEFAULT = 1, HYK_MUTEX_TYPE_RW = 2 };

typedef struct hyk_LockProps {
  const char *name;
  hyk_ModuleID moduleID;
  hyk_HeapID heapID;
  hyk_LockDomainID domain;  // HYK_LOCK_DOMAIN_INVALID: no domain
  hyk_LockRank rank;        // HYK_LOCK_RANK_UNRANKED: not checked
} hyk_LockProps;

HYK_BEGIN_DECLS
HYK_ReturnStatus hyk_LockDomainCreate(const char *name, hyk_ModuleID moduleID, hyk_HeapID heapID,
                                      hyk_LockDomainID *domain);
HYK_ReturnStatus hyk_LockDomainDestroy(hyk_LockDomainID domain);

HYK_ReturnStatus hyk_SpinlockCreate(const hyk_LockProps *props, hyk_Spinlock *lock);
HYK_ReturnStatus hyk_SpinlockDestroy(hyk_Spinlock lock);
void hyk_SpinlockLock(hyk_Spinlock lock);
// As hyk_SpinlockLock: a world whose death is pending still takes it.
void hyk_SpinlockLockIgnoreDeathPending(hyk_Spinlock lock);
bool hyk_SpinlockTryLock(hyk_Spinlock lock);
void hyk_SpinlockUnlock(hyk_Spinlock lock);

HYK_ReturnStatus hyk_RWSpinlockCreate(const hyk_LockProps *props, hyk_RWSpinlock *lock);
HYK_ReturnStatus hyk_RWSpinlockDestroy(hyk_RWSpinlock lock);
void hyk_RWSpinlockReadLock(hyk_RWSpinlock lock);
void hyk_RWSpinlockReadUnlock(hyk_RWSpinlock lock);
void hyk_RWSpinlockWriteLock(hyk_RWSpinlock lock);
void hyk_RWSpinlockWriteUnlock(hyk_RWSpinlock lock);

HYK_ReturnStatus hyk_MCSLockCreate(const hyk_LockProps *props, hyk_MCSLock *lock);
HYK_ReturnStatus hyk_MCSLockDestroy(hyk_MCSLock lock);
void hyk_MCSLockLock(hyk_MCSLock lock);
void hyk_MCSLockUnlock(hyk_MCSLock lock);

HYK_ReturnStatus hyk_MCSRWLockCreate(const hyk_LockProps *props, hyk_MCSRWLock *lock);
HYK_ReturnStatus hyk_MCSRWLockDestroy(hyk_MCSRWLock lock);
void hyk_MCSRWLockReadLock(hyk_MCSRWLock lock);
void hyk_MCSRWLockReadUnlock(hyk_MCSRWLock lock);
void hyk_MCSRWLockWriteLock(hyk_MCSRWLock lock);
void hyk_MCSRWLockWriteUnlock(hyk_MCSRWLock lock);

HYK_ReturnStatus hyk_MutexCreate(const hyk_LockProps *props, uint32_t type, hyk_Mutex *mutex);
HYK_ReturnStatus hyk_MutexDestroy(hyk_Mutex mutex);
HYK_ReturnStatus hyk_MutexLock(hyk_Mutex mutex);
void hyk_MutexUnlock(hyk_Mutex mutex);
HYK_ReturnStatus hyk_MutexLockRead(hyk_Mutex mutex);
void hyk_MutexUnlockRead(hyk_Mutex mutex);

HYK_ReturnStatus hyk_SemaCreate(const char *name, hyk_ModuleID moduleID, hyk_HeapID heapID,
                                uint32_t count, hyk_Semaphore *sema);
HYK_ReturnStatus hyk_BinarySemaCreate(const char *name, hyk_ModuleID moduleID, hyk_HeapID heapID,
                                      hyk_Semaphore *sema);
HYK_ReturnStatus hyk_SemaDestroy(hyk_Semaphore sema);
HYK_ReturnStatus hyk_SemaLock(hyk_Semaphore sema);
// HYK_BUSY at once when the count is 0.
HYK_ReturnStatus hyk_SemaTryLock(hyk_Semaphore sema);
void hyk_SemaUnlock(hyk_Semaphore sema);

HYK_ReturnStatus hyk_RCUDomainCreate(const char *name, hyk_ModuleID moduleID, hyk_HeapID heapID,
                                     hyk_RCUDomain *domain);
HYK_ReturnStatus hyk_RCUDomainDestroy(hyk_RCUDomain domain);
// The token that hyk_RCUReadExit takes back.
uint32_t hyk_RCUReadEnter(hyk_RCUDomain domain);
void hyk_RCUReadExit(hyk_RCUDomain domain, uint32_t token);
// Returns once every reader that entered before the call has left.
void hyk_RCUBarrier(hyk_RCUDomain domain);

// Returns whether preemption was enabled, for CpuSched_RestorePreemption.
bool CpuSched_DisablePreemption(void);
void CpuSched_RestorePreemption(bool wasEnabled);
HYK_END_DECLS
