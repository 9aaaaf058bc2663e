// Helper queues: requests run by a pool of helper worlds.
#pragma once

#include "hyk/sched_types.h"

typedef struct hyk_HelperQueueRec *hyk_HelperQueue;
typedef void (*hyk_HelperRequestFunc)(void *arg);
typedef bool (*hyk_HelperTagCompare)(void *tagA, void *tagB);

#define HYK_HELPER_QUEUE_INVALID ((hyk_HelperQueue)~(uintptr_t)0)

typedef struct hyk_HelperQueueProps {
  const char *name;
  hyk_ModuleID moduleID;
  hyk_HeapID heapID;
  uint32_t preallocRequests;
  bool blockingSubmit;
  uint32_t maxRequests;  // pending and running together
  uint32_t minWorlds;
  uint32_t maxWorlds;
  uint32_t maxIdleTimeMs;
  uint32_t maxRequestBlockTimeMs;
  hyk_HelperTagCompare tagCompare;  // null: tags are equal when the same pointer
} hyk_HelperQueueProps;

typedef struct hyk_HelperRequestProps {
  void *tag;
  hyk_HelperRequestFunc cancelFunc;  // runs instead of the request when cancelled
  uint32_t delayMs;
  hyk_WorldID submitter;
} hyk_HelperRequestProps;

HYK_BEGIN_DECLS
HYK_ReturnStatus hyk_HelperQueueCreate(const hyk_HelperQueueProps *props, hyk_HelperQueue *queue);
// Cancels the pending requests and waits for the running ones.
HYK_ReturnStatus hyk_HelperQueueDestroy(hyk_HelperQueue queue);
// HYK_LIMIT_EXCEEDED when the queue holds its maximum of requests.
// props may be null.
HYK_ReturnStatus hyk_HelperSubmitRequest(hyk_HelperQueue queue, hyk_HelperRequestFunc func,
                                         void *arg, const hyk_HelperRequestProps *props);
// Removes every pending request with this tag and runs its cancel function
// once; cancelled (may be null) gets their count.
HYK_ReturnStatus hyk_HelperCancelRequest(hyk_HelperQueue queue, void *tag, uint32_t *cancelled);
HYK_END_DECLS
