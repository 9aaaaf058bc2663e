// Heaps and fast slabs. Blocks come unzeroed (filled with 0xA5) and keep
// the address of the code that asked for them; a heap refuses a block past
// its maximum, and its destruction while blocks live.
#pragma once

#include "hyk/types.h"

typedef enum hyk_HeapType {
  HYK_HEAP_TYPE_SIMPLE = 0,
} hyk_HeapType;

#define HYK_TIMEOUT_UNLIMITED_MS 0xffffffffu

typedef struct hyk_HeapCreateProps {
  hyk_HeapType type;
  hyk_Name name;
  hyk_ModuleID module;
  uint64_t initial;
  uint64_t maximum;
  uint32_t creationTimeoutMS;
} hyk_HeapCreateProps;

typedef struct hyk_HeapProps {
  hyk_Name name;
  hyk_ModuleID module;    // the owner
  uint64_t initial;
  uint64_t maximum;
  uint64_t used;          // bytes charged for the live blocks
  uint64_t liveBlocks;
} hyk_HeapProps;

// One kind of allocation a heap must hold: count blocks of size bytes at
// the alignment.
typedef struct hyk_HeapAllocationDescriptor {
  size_t size;
  size_t alignment;
  size_t count;
} hyk_HeapAllocationDescriptor;

typedef struct hyksim_slab FastSlab;
typedef void (*FastSlab_Ctor)(void *object);
typedef void (*FastSlab_Dtor)(void *object);

HYK_BEGIN_DECLS
// The maximum a heap needs for all the descriptors at once, in 64 bits.
HYK_ReturnStatus hyk_HeapDetermineMaxSize(const hyk_HeapAllocationDescriptor *descriptors,
                                          uint32_t count, uint64_t *maximum);
HYK_ReturnStatus hyk_HeapCreate(const hyk_HeapCreateProps *props, hyk_HeapID *heap);
// HYK_BUSY, naming every live block on the kernel's warning log, while
// blocks live.
HYK_ReturnStatus hyk_HeapDestroy(hyk_HeapID heap);
HYK_ReturnStatus hyk_HeapGetProperties(hyk_HeapID heap, hyk_HeapProps *props);
void *hyk_HeapAlloc(hyk_HeapID heap, size_t size);
void *hyk_HeapAllocWithRA(hyk_HeapID heap, size_t size, void *caller);
void *hyk_HeapAlign(hyk_HeapID heap, size_t size, size_t alignment);
void *hyk_HeapAlignWithRA(hyk_HeapID heap, size_t size, size_t alignment, void *caller);
// Freeing what is not a live block of the heap (twice, or of another heap)
// aborts.
void hyk_HeapFree(hyk_HeapID heap, void *block);

// A slab of at most max objects of size bytes, min of them made at once;
// ctor runs when an object is made, dtor when the slab is destroyed.
FastSlab *FastSlab_Create(const char *name, uint32_t group, size_t size, size_t align,
                          uint32_t min, uint32_t max, FastSlab_Ctor ctor, FastSlab_Dtor dtor);
// Null when all max objects are out.
void *FastSlab_Alloc(FastSlab *slab);
void FastSlab_Free(FastSlab *slab, void *object);
// HYK_BUSY while objects are out (the slab stays).
HYK_ReturnStatus FastSlab_DestroyWithCheck(FastSlab *slab);
HYK_END_DECLS
