// Machine memory: 4 KiB pages of the card's physical address space above
// its board memory (from HYK_MACHINE_MEMORY_BASE, HYKSIM_MACHINE_MB of it,
// 1024 by default), handed out by memory pools in contiguous runs and
// mapped for the kernel and for the calling tool.
#pragma once

#include "hyk/types.h"
#include "hyk/usermem.h"

typedef uint64_t hyk_MA;
typedef uint64_t hyk_MPN;

#define HYK_MACHINE_MEMORY_BASE 0x1000000000ull
#define HYK_PAGE_SIZE 4096u
#define HYK_INVALID_MPN 0x3FFFFFFFFFull

typedef struct hyk_MpnRange {
  hyk_MPN startMPN;
  uint64_t numMPNs;
} hyk_MpnRange;

typedef enum hyk_MemPoolType {
  HYK_MEM_POOL_LEAF = 1,
} hyk_MemPoolType;

typedef struct hyksim_mem_pool *hyk_MemPool;

typedef struct hyk_MemPoolProps {
  hyk_Name name;
  hyk_ModuleID module;
  hyk_MemPool parentPool;    // null: none
  hyk_MemPoolType type;
  uint64_t reservation;      // pages
  uint64_t limit;            // pages; 0: no limit
} hyk_MemPoolProps;

// Where pages may come from: placement kind (0 any, 6 below the upper
// limit), the upper limit in quarters of machine memory (1 to 4) and the
// NUMA nodes (bit n: node n; 0 any).
typedef struct hyk_MemPoolAllocProps {
  uint32_t placementKind;
  uint32_t upperLimit;
  uint64_t numaMask;
} hyk_MemPoolAllocProps;

HYK_BEGIN_DECLS
HYK_ReturnStatus hyk_MemPoolCreate(const hyk_MemPoolProps *props, hyk_MemPool *pool);
// HYK_BUSY while pages are out.
HYK_ReturnStatus hyk_MemPoolDestroy(hyk_MemPool pool);
// numPages pages in at most maxRuns contiguous runs (runs has room for
// maxRuns), *numRuns set to the runs used; HYK_NO_MEMORY when they cannot
// be found. props may be null (any placement).
HYK_ReturnStatus hyk_MemPoolAllocPages(hyk_MemPool pool, uint64_t numPages, uint32_t maxRuns,
                                       const hyk_MemPoolAllocProps *props, hyk_MpnRange *runs,
                                       uint32_t *numRuns);
HYK_ReturnStatus hyk_MemPoolFreePages(hyk_MemPool pool, const hyk_MpnRange *runs,
                                      uint32_t numRuns);

// The ranges one after the other at one kernel address.
HYK_ReturnStatus hyk_Map(const hyk_MpnRange *ranges, uint32_t numRanges, void **va);
HYK_ReturnStatus hyk_Unmap(void *va);
// The ranges one after the other at one address of the calling tool.
HYK_ReturnStatus hyk_MapToUser(const hyk_MpnRange *ranges, uint32_t numRanges, hyk_UserVA *va);
HYK_ReturnStatus hyk_UnmapFromUser(hyk_UserVA va);
// The kernel's address of machine memory, and back; HYK_INVALID_ADDRESS
// outside it.
HYK_ReturnStatus hyk_MA2VA(hyk_MA ma, void **va);
HYK_ReturnStatus hyk_VA2MA(const void *va, hyk_MA *ma);
HYK_END_DECLS
