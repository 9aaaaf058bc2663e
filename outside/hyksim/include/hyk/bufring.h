// Bounded lock-free rings of pointers, any number of producers and consumers.
#pragma once

#include "hyk/sched_types.h"

typedef struct hyk_BufringRec *hyk_Bufring;

HYK_BEGIN_DECLS
// HYK_BAD_PARAM unless capacity is a power of two.
HYK_ReturnStatus hyk_BufringCreate(hyk_HeapID heapID, uint32_t capacity, hyk_Bufring *ring);
HYK_ReturnStatus hyk_BufringDestroy(hyk_Bufring ring);
// HYK_NO_RESOURCES when full.
HYK_ReturnStatus hyk_BufringEnqueueOne(hyk_Bufring ring, void *item);
// HYK_NOT_FOUND when empty.
HYK_ReturnStatus hyk_BufringDequeueOne(hyk_Bufring ring, void **item);
uint32_t hyk_BufringCount(hyk_Bufring ring);
HYK_END_DECLS
