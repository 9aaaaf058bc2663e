// Histograms: n ascending limits make n + 1 buckets; bucket i counts the
// values not above limit i and above limit i - 1, the last one the rest.
#pragma once

#include "hyk/sched_types.h"

typedef struct hyk_HistogramRec *Histogram_Handle;

HYK_BEGIN_DECLS
// Null for unsorted limits or no memory.
Histogram_Handle Histogram_NewWithRA(hyk_HeapID heapID, const int64_t *limits, uint32_t numLimits,
                                     void *caller);
void Histogram_Delete(hyk_HeapID heapID, Histogram_Handle histogram);
void Histogram_Insert(Histogram_Handle histogram, int64_t value);
// Values counted in all buckets.
uint64_t Histogram_Count(Histogram_Handle histogram);
uint32_t Histogram_NumBuckets(Histogram_Handle histogram);
uint64_t Histogram_BucketCount(Histogram_Handle histogram, uint32_t bucket);
HYK_END_DECLS
